#include "startup/config.h"

#include "archive/export.h"
#include "archive/tables.h"
#include "display/chipset_screen.h"
#include "display/screen.h"
#include "input/keyboard.h"
#include "music/first_run_probe.h"
#include "pictures/intro.h"
#include "startup/dos_calls.h"
#include "startup/memory.h"
#include "startup/state.h"

namespace {

// The first-run texts, in CWI-2 (á = A0h, é = 82h, ú = A3h).
const char kGusFound[] = "Yeeahh! Tal\xA0ltam egy Gravis UltraSound-ot!";
const char kSbFound[] = "Tal\xA0ltam egy Sound Blaster /kompatibilis/ hangk\xA0rty\xA0t!";
const char kNoCard[] = "Nem tal\xA0ltam hangk\xA0rty\xA0t, \xA3gyhogy ez\xA3ttal nem lesz zene!";
const char kQuestion[] = "Akarsz zen\x82t? (I/N) ";

void say(const char* text, unsigned length, unsigned row, uint8_t colour) { bios_write_string(text, length, row, 4, colour); }

// The first run: the intro image, the sound card and the music question, the chipset screen,
// then the answers stored in the configuration file.
void first_run() {
    current_screen = kScreenSetup;
    show_intro_image();
    bool card = true;
    if (first_run_gus_probe()) {
        say(kGusFound, sizeof kGusFound - 1, 8, 5);
    } else if (first_run_sb_probe()) {
        say(kSbFound, sizeof kSbFound - 1, 8, 5);
    } else {
        say(kNoCard, sizeof kNoCard - 1, 8, 5);
        card = false;
        music_enabled = false;
    }
    if (card) {
        say(kQuestion, sizeof kQuestion - 1, 10, 2);
        setup_step = kSetupMusic;
        flush_keys();
        for (;;) {
            const uint8_t c = static_cast<uint8_t>(wait_for_key());
            if (c == 'I' || c == 'i' || c == 'N' || c == 'n') {
                music_enabled = c == 'I' || c == 'i';
                break;
            }
        }
    }
    setup_step = kSetupChipset;
    if (!choose_chipset(&chipset_index, &mode_number)) dos_terminate(0);  // Esc: no file, text mode
    setup_step = kSetupNone;
    hidden_page_byte = 0;
    const int handle = dos_create_file(config_file_name());
    if (handle == kNoHandle) return;  // the answers hold for this run only
    uint8_t* bytes = data_area(16);
    if (bytes) {
        bytes[0] = chipset_index;
        bytes[1] = music_enabled ? 1 : 0;
        bytes[2] = static_cast<uint8_t>(mode_number);
        bytes[3] = static_cast<uint8_t>(mode_number >> 8);
        bytes[4] = 0;
        dos_write_file(handle, bytes, 5);
    }
    dos_close_file(handle);
}

}  // namespace

void configure() {
    set_bios_mode(0x12);
    int handle = dos_open_file(config_file_name());
    if (handle != kNoHandle) {
        // Up to five bytes into a buffer that starts out zero: a short file leaves the rest 0,
        // bytes after the fifth are not read.
        uint8_t* buffer = data_area(16);
        if (buffer) dos_read_file(handle, buffer, 5);
        dos_close_file(handle);
        if (buffer) {
            chipset_index = buffer[0];
            music_enabled = buffer[1] != 0;
            mode_number = static_cast<uint16_t>(buffer[2] | (buffer[3] << 8));
            hidden_page_byte = buffer[4];
        }
    } else {
        first_run();
    }
    if (music_enabled) {
        set_bios_mode(0x12);
        extract_modules();
    }
    set_graphics_mode();
}
