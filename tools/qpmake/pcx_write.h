// PCX files as the reader shows them: 8 bits, one plane, run-length coded rows, the 256-colour
// palette behind a 0Ch byte, and the width in the resolution field (640 keeps the 640x480 mode,
// 320 selects mode 13h).
#pragma once

#include <cstdint>
#include <vector>

std::vector<uint8_t> pcx_file(unsigned width, unsigned height, const std::vector<uint8_t>& pixels,
                              const uint8_t palette8[768]);
