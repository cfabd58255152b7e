// Code pages of the machine's text: CP437 (the ROM font) and CWI-2 (the Hungarian variant the
// magazine writes in, CP437 with eight letters moved in), as Unicode.
#pragma once

#include <cstdint>
#include <string>

// The character a byte shows as a glyph (0x00-0x1F and 0x7F are CP437's symbols).
char32_t cp437_to_unicode(uint8_t c);
char32_t cwi2_to_unicode(uint8_t c);

// As above, UTF-8 encoded.
std::string cwi2_to_utf8(uint8_t c);
std::string unicode_to_utf8(char32_t c);

// The CWI-2 byte that shows `c`, or -1 when CWI-2 has none.
int unicode_to_cwi2(char32_t c);
