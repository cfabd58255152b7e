// The issue builder: packs an issue's sources into a program file (see docs/FORMAT.md). The
// sources are read from a folder by sources.h and judged by check.h; this is the packing alone.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/qpmake/diagnostics.h"


// The pieces a program file is made of, for the builder and for tests that make their own
// issues in memory.
struct IssueSources {
    std::vector<uint8_t> menu;  // menu text as stored (CWI-2, lines of 31 bytes and CR LF)
    struct Item {
        unsigned index;
        uint8_t kind;  // 1 article, 2 picture
        std::vector<uint8_t> data;
    };
    std::vector<Item> items;
    struct Cel {
        std::string name;  // base name, 1 to 8 characters
        std::vector<uint8_t> data;
    };
    std::vector<Cel> cels;
    std::vector<uint8_t> background, title1, title2, module1, module2, intro;
    std::vector<uint8_t> font;     // 4,096 bytes, or none
    std::vector<uint8_t> buttons;  // the button image store, or none
    std::vector<uint8_t> cursors;  // four 16x16 cursor shapes, or none
    std::vector<uint8_t> cover;    // the cover screen, 4,000 bytes, or none
    std::vector<uint8_t> music_text, music_message;  // article format, or none
    // The contents ends with the hidden page, shown only once it is unlocked. Normally that is
    // a blank page behind the last page with text; with this set, the last page with text is
    // the hidden one.
    bool last_page_hidden = false;
    std::vector<uint8_t> magazine_name;  // CWI-2, at most 21 characters; none: the stored header's
};

// The lines the menu text is padded to: whole pages up to the last line that shows anything,
// and the hidden page behind them (blank, unless `last_page_hidden`), at most 487.
unsigned padded_menu_lines(const IssueSources& sources);

// Lays out the program file. Sources that the tables or the reader's buffers cannot hold are
// refused first (check_structure), each problem reported to `d`; so is an archive too large
// for the reader to address.
bool pack_issue(const IssueSources& sources, std::vector<uint8_t>& program, Diagnostics& d);

// The menu line that `pack_issue` pads the menu text with.
std::vector<uint8_t> blank_menu_line();
