#include "startup/main_line.h"

#include "archive/export.h"
#include "archive/extract.h"
#include "archive/tables.h"
#include "archive/xms_store.h"
#include "display/backing_store.h"
#include "display/palette.h"
#include "display/screen.h"
#include "input/keyboard.h"
#include "input/mouse.h"
#include "music/player.h"
#include "music/player.h"
#include "reader/menu.h"
#include "startup/state.h"
#include "pictures/pcx.h"
#include "startup/config.h"
#include "pc/machine.h"
#include "startup/dos_calls.h"
#include "startup/memory.h"

namespace {

// "Nincs XMS Driver a memóriában!" in CWI-2 (ó = A2h), CR LF, and DOS's '$' end mark.
const char kNoXmsMessage[] = "Nincs XMS Driver a mem\xA2ri\xA0" "ban!\r\n$";

// Messages live in conventional memory so DOS can print them from there; when there is no
// room left for the copy, DOS is handed the characters one at a time.
void print_message(const char* text, unsigned length) {
    uint8_t* copy = data_area(length);
    if (!copy) {
        for (unsigned i = 0; i < length && text[i] != '$'; ++i) dos_putc(static_cast<uint8_t>(text[i]));
        return;
    }
    for (unsigned i = 0; i < length; ++i) copy[i] = static_cast<uint8_t>(text[i]);
    dos_print(reinterpret_cast<const char*>(copy));
}

}  // namespace

bool program_areas_init() {
    return extraction_areas_init() && palette_areas_init() && screen_areas_init() && player_areas_init();
}

bool is_module_switch(const uint8_t* tail) { return tail[0] == 2 && tail[2] == 'M'; }

void program_entry(uint16_t load_segment, uint32_t image_size) {
    data_areas_reset(static_cast<uint16_t>(load_segment + (image_size + 15) / 16));
    if (!issue_tables_open(load_segment, image_size) || !program_areas_init()) dos_terminate(2);

    // 1. The module switch extracts the module files and ends.
    if (is_module_switch(pc_ptr(kPspSegment, 0x80, 128))) {
        extract_modules();
        dos_terminate(0);
    }
    // 2. The extended-memory driver.
    if (!xms_detect()) {
        print_message(kNoXmsMessage, sizeof kNoXmsMessage);
        dos_terminate(1);
    }
    configure();                      // 3. configuration, first run, the module files, the mode
    mouse_setup();                    // 4
    current_screen = kScreenTitle;
    if (open_at_start < 0) title_pictures();  // 5
    else display_off();
    backing_store_build();            // 6
    start_module(module_file_name(1));  // 7
    backing_store_restore_full();     // 8. the first menu screen
    current_screen = kScreenMenu;
    menu_loop();                      // 9. it never returns
}

void title_pictures() {
    const layout::FixedStream titles[] = {layout::kTitle1, layout::kTitle2};
    const unsigned waits[] = {300, 600};
    for (int i = 0; i < 2; ++i) {
        // A title that is not 640 wide is shown in mode 13h; the 640x480 mode comes back for
        // what follows it.
        const bool low_resolution = show_picture(fixed_stream_offset(issue, titles[i]));
        flush_keys();
        wait_key_or_click(waits[i]);
        palette_fade_out();
        if (low_resolution) set_graphics_mode();
    }
    display_off();
}

void quit_path() {
    current_screen = kScreenText;
    stop_music();
    mouse_shutdown();
    xms_free(xms_handle);
    set_bios_mode(0x03);
    dos_terminate(0);
}
