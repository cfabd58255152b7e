// The video BIOS's 8x16 character sets, one byte a glyph row, bit 7 leftmost: the text screen's
// in CP437 order, and the one the BIOS draws characters with in the graphics modes, which on
// this Hungarian machine is CWI-2 (CP437 with Á, Í, Ó, Ú, ő, ű, Ő, Ű in place of Å, ì, ò, ù,
// ô, û, º, ÿ).
#pragma once

#include <cstdint>

extern const uint8_t* const kRomFont;
extern const uint8_t* const kRomGraphicsFont;
