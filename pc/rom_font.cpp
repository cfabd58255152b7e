/*
 * Exposes the two included glyph tables through separate constant pointers.
 */
#include "pc/rom_font.h"

namespace {
const uint8_t kRomFonts[2][4096] = {
#include "rom_font.inc"
};
}  // namespace

const uint8_t* const kRomFont = kRomFonts[0];
const uint8_t* const kRomGraphicsFont = kRomFonts[1];
