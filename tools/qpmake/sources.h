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
    int use = -1;         // an article's: its entry in read_issue's text uses
};
// A file the sources were read from, by its device and inode (links followed), so that an
// output that is one of them is refused.
struct SourceFile {
    std::string path;
    uint64_t device = 0, inode = 0;
};
struct SourcePlaces {
    std::string dir;       // the source folder
    std::string manifest;  // the manifest's path
    SourcePlace menu, font, buttons, cursors, cover, music_text, music_message;
    SourcePlace background, title1, title2, module1, module2, intro;
    std::vector<SourcePlace> items;  // in the order of IssueSources::items
    std::vector<SourcePlace> cels;   // in the order of IssueSources::cels
    Place hidden_page;               // the 'hidden-page yes' line, when given
    Place magazine;                  // the magazine's name, when given
    std::vector<SourceFile> files;   // every file read: the manifest and the sources
    std::vector<unsigned> dropped_items;  // menu lines of item entries left out for a mistake
};

// Reads the manifest SRC/issue.txt and every source it names; problems of reading (a source
// that is missing, a manifest line that cannot be parsed, a text that cannot be converted) go
// to `d`, and reading goes on past them so that all are reported. Whether the sources suit
// the reader is check_sources' to say.
void read_issue(const std::string& dir, IssueSources& sources, SourcePlaces& places, std::vector<TextUse>& uses,
                Diagnostics& d);

// What a built issue holds, for the one line that check and build end with.
struct IssueSummary {
    unsigned articles = 0, pictures = 0, cels = 0, modules = 0;
    unsigned article_pages = 0;  // the pages of all articles, as the reader splits them
    size_t size = 0;             // the program file's bytes
    unsigned hidden_page = 0;    // with 'hidden-page yes': the hidden contents page, from 1
    unsigned hidden_items = 0;   // and the items on it
};
// "3 items (2 articles, 1 picture), 2 cels, 2 modules, 4 article pages, 123456 bytes", and
// ", contents page 2 hidden (1 item)" when the manifest hides one.
std::string summary_text(const IssueSummary& summary);

// Reads and checks the source folder `dir` and, when no error was found, packs it. Returns
// whether the program file was made.
bool check_issue(const std::string& dir, Diagnostics& d, IssueSummary* summary = nullptr);
bool build_issue(const std::string& dir, std::vector<uint8_t>& program, Diagnostics& d,
                 IssueSummary* summary = nullptr, std::vector<SourceFile>* files = nullptr);
