// The sample issue's pictures, each a PCX file of 640x480 (the plasma 320x200) in a palette of
// its own, and the two title pictures lettered in the font.
#pragma once

#include <cstdint>
#include <vector>

namespace art {

std::vector<uint8_t> title_first(const std::vector<uint8_t>& font);
std::vector<uint8_t> title_second(const std::vector<uint8_t>& font);
std::vector<uint8_t> picture_fractal();
std::vector<uint8_t> picture_julia();
std::vector<uint8_t> picture_rings();
std::vector<uint8_t> picture_stripes();
std::vector<uint8_t> picture_terrain();
std::vector<uint8_t> picture_plasma();

}  // namespace art
