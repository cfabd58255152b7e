// Linux console fonts (PSF 1 and 2, gzip-compressed or not) as a source of 8x16 glyphs, looked
// up by the Unicode characters their tables give them.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct PsfFont {
    unsigned width = 0, height = 0;
    std::vector<std::vector<uint8_t>> glyphs;  // one row byte per line for 8-wide fonts
    std::map<char32_t, unsigned> by_char;      // the first glyph that shows each character
};

bool psf_load(const std::string& path, PsfFont& font, std::string& error);

// Builds a 256-glyph 8x16 font (4,096 bytes) whose glyph c shows `charset(c)`, taking each
// glyph from the first of `fonts` that has it; glyphs none has are drawn from a few built-in
// shapes or left blank. `missing` lists the characters left blank.
std::vector<uint8_t> font_for_code_page(const std::vector<PsfFont>& fonts, char32_t (*charset)(uint8_t),
                                        std::u32string* missing);

// The folder Debian installs console fonts in.
constexpr const char* kConsoleFontDir = "/usr/share/consolefonts";
