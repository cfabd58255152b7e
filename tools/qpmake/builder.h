// The issue builder: packs an issue's sources into a program file (see docs/FORMAT.md and
// docs/ISSUE-SOURCES.md).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Builds the program file from the source folder `dir` (which holds issue.txt). On failure
// returns false with a one-line reason naming the file and line at fault.
bool build_issue(const std::string& dir, std::vector<uint8_t>& program, std::string& error);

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
};

// Checks the sources and lays out the program file. Returns false with a reason on bad input.
bool pack_issue(const IssueSources& sources, std::vector<uint8_t>& program, std::string& error);

// The menu line that `pack_issue` pads the menu text with.
std::vector<uint8_t> blank_menu_line();
