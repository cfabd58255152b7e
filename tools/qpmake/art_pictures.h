// The sample issue's pictures, each a PCX file of 640x480 (the plasma 320x200) in a palette of
// its own, and the two title pictures lettered in the font.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace art {

// The first title picture: the logo, or with `magazine` (CWI-2) the author's magazine's name.
std::vector<uint8_t> title_first(const std::vector<uint8_t>& font, const std::string& magazine = "");
std::vector<uint8_t> title_second(const std::vector<uint8_t>& font);
std::vector<uint8_t> picture_fractal();
std::vector<uint8_t> picture_julia();
std::vector<uint8_t> picture_rings();
std::vector<uint8_t> picture_stripes();
std::vector<uint8_t> picture_terrain();
std::vector<uint8_t> picture_plasma();

}  // namespace art
