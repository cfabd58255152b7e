// What the reader shows, for a host that tells of it in its own way (the scripts' state lines,
// the web page's text beside the screen, the first run's help, the saves' notices, the card
// that follows the program's chipset). The host asks between the program's steps; the answer
// is a copy, strings included, so nothing of the program's is reached or changed through it.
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
    int music_choice = -1;        // the music menu's line under its bar (a line of its text), or -1
    bool music_message = false;   // the music menu's message that music was not asked for is shown
    char module[16] = "none";     // the module playing's name, or "none"
    SetupStep setup_step = kSetupNone;  // the first run's question on the screen, if any
    uint8_t chipset = 0;          // the SVGA chipset's row of the chipset table (kChipsets: none chosen)
    unsigned saves_written = 0;   // the saves written since the program's load
    char last_save[13] = "";      // the DOS name of the last of them
};

ReaderView reader_view();

