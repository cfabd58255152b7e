// What the reader shows, for a host that tells of it in its own way (the scripts' state lines,
// the web page's text beside the screen). The host asks between the program's steps; the
// answer is a copy, so nothing of the program's is reached or changed through it.
#pragma once

#include <cstdint>

#include "startup/state.h"

struct ReaderView {
    Screen screen = kScreenText;
    int article = -1;             // the open article's item (also behind the cover screen), or -1
    int picture = -1;             // the full-screen picture's item while it is shown, or -1
    unsigned page = 0, last_page = 0;            // the open article's page and last, from 0
    unsigned menu_page = 0, last_menu_page = 0;  // the contents page and last, from 0
    unsigned selected = 0;        // the contents' highlighted item
    uint8_t text_colour = 0;      // the article text's colour (F5 cycles it)
    bool save_mode = false;
    bool music_playing = false;
    const char* module = "none";  // the module playing's name, or "none"; the program's own string
};

ReaderView reader_view();

