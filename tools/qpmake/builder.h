// The issue builder: packs an issue's sources into a program file (see docs/FORMAT.md and
// docs/ISSUE-SOURCES.md).
#pragma once

#include <cstdint>
#include <string>
#include <map>
#include <vector>

#include "tools/qpmake/diagnostics.h"
#include "tools/qpmake/text_sources.h"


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

// Where the manifest named each source (the file name's line and column in issue.txt) and the
// name it gave, for the checks' messages; an entry the manifest leaves out has an empty name.
struct SourcePlace {
    Place at;
    std::string name;
    bool failed = false;  // it could not be read or converted: not checked further
};
struct SourcePlaces {
    std::string dir;       // the source folder
    std::string manifest;  // the manifest's path
    SourcePlace menu, font, buttons, cursors, cover, music_text, music_message;
    SourcePlace background, title1, title2, module1, module2, intro;
    std::map<unsigned, SourcePlace> items;
    std::vector<SourcePlace> cels;  // in the order of IssueSources::cels
};

// Reads the manifest SRC/issue.txt and every source it names; problems go to `d`, and reading
// goes on past them so that all are reported.
void read_issue(const std::string& dir, IssueSources& sources, SourcePlaces& places, std::vector<TextUse>& uses,
                Diagnostics& d);

// Checks the sources against what the reader needs: each binary source is what the manifest
// says it is, the required entries are there, menu and items agree, every cel reference names
// a cel, and the font has every character the texts use.
void check_sources(const IssueSources& sources, const SourcePlaces& places, const std::vector<TextUse>& uses,
                   Diagnostics& d);

// Reads and checks the source folder `dir` and, when no error was found, packs it. Returns
// whether the program file was made.
bool check_issue(const std::string& dir, Diagnostics& d);
bool build_issue(const std::string& dir, std::vector<uint8_t>& program, Diagnostics& d);
