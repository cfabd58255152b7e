// The video BIOS's 8x16 character set, CP437 order: the text screen and the BIOS's graphics-
// mode string output draw with it.
#pragma once

#include <cstdint>

extern const uint8_t kRomFont[4096];
