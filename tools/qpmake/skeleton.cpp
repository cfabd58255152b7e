#include "tools/qpmake/skeleton.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "base/files.h"

namespace {

const char kManifest[] = R"(# A new issue: each line names one source, relative to this folder; see docs/ISSUE-SOURCES.md.
# "art:NAME" is drawn by the builder; replace it with your own picture (PCX or PNG) when you have one.
font          console:Uni2-VGA16+FullGreek-VGA16
menu-text     menu.txt
cover-text    cover.txt
music-text    music.txt
music-message music-message.txt
background    art:background
buttons       art:buttons
cursors       art:cursors
title1        art:title1
title2        art:title2
intro         art:intro
module1       art:module-calm
module2       art:module-bright
cel UJ        art:cel-uj
cel MUSIC     art:cel-music

article-text 24 articles/welcome.txt wrap
picture      25 art:picture-fractal
article-text 26 articles/writing.txt
)";

// Lines 0 to 19 are the left column of page 0, the cover side; the items start at line 24.
const char kMenu[] = R"({cel UJ}



{hl}   MY MAGAZINE



{hl} Arrows move, Enter opens,
{hl} Esc leaves.










{hl}CONTENTS



Welcome
A picture
Writing an issue
)";

const char kWelcome[] = R"({hl}WELCOME{plain}

This is a new issue, made by qpmake new. Its articles are plain UTF-8 text files in the articles folder. This one is wrapped by the builder: its paragraphs may be written on lines of any length, and qpmake joins and breaks them to fit the reader's line of 78 characters.

An empty line starts a new paragraph. A line that starts with a space stays as it is written, and so does a line that holds a cel:

  {cel UJ}



{page}
{hl}A NEW PAGE{plain}

A line holding only the page mark moves the text on to the next page of twenty lines.
)";

const char kWriting[] = R"({hl}WRITING AN ISSUE{plain}

This article is not wrapped: each line is shown as it is written, and a line
may hold 78 characters.

  issue.txt         what goes into the program file, one source a line
  menu.txt          the contents: line N is the title of item N
  articles/         the articles, in UTF-8
  music.txt         the music menu; lines with the bullet are its choices

Check the sources with  qpmake check .  and build the program file with
qpmake build . -o QP#67.EXE
)";

const char kMusic[] = R"(


               {cel MUSIC}



                        {hl}MUSIC{plain}


           ■ The calm one
           ■ The bright one
           ■ --- No Music ---{noend}
)";

const char kMusicMessage[] = "{hl}Music is off: start the reader with music to choose it.{plain}{noend}\n";

const char kCover[] = R"({attr 1F}
{attr 1F}  C:\>
)";

struct File {
    const char* name;
    const char* text;
};
const File kFiles[] = {
    {"issue.txt", kManifest},         {"menu.txt", kMenu},       {"cover.txt", kCover},
    {"music.txt", kMusic},            {"music-message.txt", kMusicMessage},
    {"articles/welcome.txt", kWelcome}, {"articles/writing.txt", kWriting},
};

}  // namespace

bool write_skeleton(const std::string& dir, std::string& error) {
    if (mkdir(dir.c_str(), 0755) != 0) {
        error = dir + ": " + (errno == EEXIST ? std::string("already exists; give a new folder") : std::strerror(errno));
        return false;
    }
    if (mkdir((dir + "/articles").c_str(), 0755) != 0) {
        error = dir + "/articles: " + std::strerror(errno);
        return false;
    }
    for (const auto& f : kFiles) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(f.text);
        if (!write_file_replacing(dir + "/" + f.name, bytes, std::strlen(f.text), error)) return false;
    }
    return true;
}
