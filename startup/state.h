// Start-up state that many parts of the reader read: plain global variables, set once at
// start-up unless noted.
#pragma once

#include <cstdint>

extern uint8_t chipset_index;     // the SVGA chipset's row of the chipset table
extern uint16_t mode_number;      // the BIOS value that sets its 640x480x256 mode
extern bool music_enabled;        // the configuration's music answer
extern uint8_t hidden_page_byte;  // byte 4 of the configuration file
extern bool mouse_present;        // set by the mouse set-up
extern bool music_playing;        // set by start module, cleared by stop music
// An item the host asks to open straight after start-up, for an author who wants to see one
// page: the title pictures are skipped and the item opens over its contents page. -1: none.
extern int open_at_start;

// What the screen shows, for scripted runs to report.
enum Screen : uint8_t {
    kScreenText, kScreenSetup, kScreenTitle, kScreenMenu, kScreenArticle, kScreenPicture,
    kScreenMusic, kScreenCover,
};
extern Screen current_screen;

// Which first-run question waits (for the host, which says in English what it asks).
enum SetupStep : uint8_t { kSetupNone, kSetupMusic, kSetupChipset };
extern SetupStep setup_step;

// Every variable above back to its value when the program is loaded.
void startup_state_reset();
