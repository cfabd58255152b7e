#include "startup/config.h"

#include "archive/export.h"
#include "archive/tables.h"
#include "display/screen.h"
#include "startup/dos_calls.h"
#include "startup/memory.h"
#include "startup/state.h"

namespace {

// A first run: until the first-run screens exist the reader takes the VESA card, no music,
// and writes no file, so the next start is a first run again.
void first_run() {
    chipset_index = 1;
    mode_number = 0x4F02;
    music_enabled = false;
    hidden_page_byte = 0;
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
