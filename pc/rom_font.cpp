#include "pc/rom_font.h"

// 256 glyphs of 8x16 in CP437 order, one byte a row, bit 7 leftmost.
const uint8_t kRomFont[4096] = {
#include "rom_font.inc"
};
