// Pixel art kept as text: a grid of palette letters, each colour placed by hand, read into
// the reader's own indexed formats without quantising or dithering.
//
//     pixels 80x50 scale 4
//     colour . #101828
//     colour a #F0E0A0
//     colour - none          (see-through, in a cel)
//     grid
//     ..aa..--
//     ...
//
// `#` starts a comment line before the grid. Each grid row holds exactly WIDTH letters and
// there are HEIGHT rows; every pixel becomes a SCALE x SCALE square.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

bool is_pixel_grid(const std::vector<uint8_t>& data);

// A grid as a full-screen picture (8-bit PCX) of 640x480 or, with `allow_mode13`, 320x200.
// Its colours take palette entries in the order they are listed, past the reader's reserved
// ones, which keep the colours of `reserved_palette6` (6-bit): no pixel uses them.
bool grid_to_picture(const std::vector<uint8_t>& grid, bool allow_mode13, const std::vector<uint8_t>& reserved_palette6,
                     std::vector<uint8_t>& pcx, std::string& error);

// A grid as a cel in the background palette `palette6` (6-bit): `none` becomes 0, see-through;
// any other colour the nearest entry that is not reserved (or a reserved one it matches
// exactly). `far` names each colour that lands far from its entry, with what it became.
bool grid_to_cel(const std::vector<uint8_t>& grid, const std::vector<uint8_t>& palette6, std::vector<uint8_t>& cel,
                 std::string& error, std::vector<std::string>& far);
