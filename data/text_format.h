// The rules of the texts that the reader, the locator and the builder all follow: the
// in-band marks of articles, the menu and the music menu, the shape of a menu line, the
// menu's heading rows and the characters of a cel's name (see docs/FORMAT.md).
#pragma once

#include <cstdint>
#include <cstring>

#include "data/layout.h"

// Marks that take no space where they stand.
constexpr uint8_t kMarkHighlight = 0xAB;  // glyphs from here on in the highlight colour
constexpr uint8_t kMarkPlain = 0xAC;      // back to the text colour
constexpr uint8_t kMarkAccent = 0xAD;     // the accent colour (in the menu: a glyph)
constexpr uint8_t kMarkCel = 0xFD;        // a cel reference: base name, '.', three more bytes
// The music menu's bullet, a glyph like any other, marks a line the user can choose.
constexpr uint8_t kMusicChoiceBullet = 0xFE;

inline bool colour_mark(uint8_t b) { return b == kMarkHighlight || b == kMarkPlain || b == kMarkAccent; }

// A line of the menu text: 31 glyph bytes, none of them 0 or CR, then CR LF.
inline bool menu_line_fits(const uint8_t* line) {
    using layout::kMenuGlyphs;
    return line[kMenuGlyphs] == '\r' && line[kMenuGlyphs + 1] == '\n' && !std::memchr(line, 0, kMenuGlyphs) &&
           !std::memchr(line, '\r', kMenuGlyphs);
}

// The rows of the menu that hold no item: the whole first column (the cover column) and rows
// 0-3 and 19 of every other column.
constexpr bool heading_row(unsigned index) {
    const unsigned row = index % 20;
    return index < 20 || row < 4 || row == 19;
}

// A cel's base name is 1 to 8 of these: capitals, digits and _ - # $ !
constexpr bool cel_name_char(uint8_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '#' || c == '$' ||
           c == '!';
}
constexpr unsigned kCelNameMax = 8;
