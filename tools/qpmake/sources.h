// An issue's source folder: the manifest issue.txt and the sources it names, read and
// converted into the pieces the builder packs (see docs/ISSUE-SOURCES.md).
#pragma once

#include <string>
#include <vector>

#include "tools/qpmake/builder.h"
#include "tools/qpmake/diagnostics.h"
#include "tools/qpmake/text_sources.h"

// Where the manifest named each source (the file name's line and column in issue.txt) and the
// name it gave, for the checks' messages; an entry the manifest leaves out has an empty name.
struct SourcePlace {
    Place at;
    std::string name;
    bool failed = false;  // it could not be read or converted: not checked further
    Place key_at;         // the word before the file name: an item's index, a cel's name
};
struct SourcePlaces {
    std::string dir;       // the source folder
    std::string manifest;  // the manifest's path
    SourcePlace menu, font, buttons, cursors, cover, music_text, music_message;
    SourcePlace background, title1, title2, module1, module2, intro;
    std::vector<SourcePlace> items;  // in the order of IssueSources::items
    std::vector<SourcePlace> cels;   // in the order of IssueSources::cels
    std::string menu_keyword;        // "menu-text" or "menu", as the manifest gave it
};

// Reads the manifest SRC/issue.txt and every source it names; problems of reading (a source
// that is missing, a manifest line that cannot be parsed, a text that cannot be converted) go
// to `d`, and reading goes on past them so that all are reported. Whether the sources suit
// the reader is check_sources' to say.
void read_issue(const std::string& dir, IssueSources& sources, SourcePlaces& places, std::vector<TextUse>& uses,
                Diagnostics& d);

// Reads and checks the source folder `dir` and, when no error was found, packs it. Returns
// whether the program file was made.
bool check_issue(const std::string& dir, Diagnostics& d);
bool build_issue(const std::string& dir, std::vector<uint8_t>& program, Diagnostics& d);
