#include "pictures/picture_screen.h"

#include "archive/tables.h"
#include "display/backing_store.h"
#include "display/palette.h"
#include "display/screen.h"
#include "input/keyboard.h"
#include "input/mouse.h"
#include "pictures/pcx.h"
#include "reader/menu.h"
#include "startup/state.h"

void view_picture_item(unsigned item) {
    const Screen before = current_screen;
    current_screen = kScreenPicture;
    const bool low_resolution = show_picture(item_offset(issue, item));
    flush_keys();
    if (!mouse_present) {
        wait_for_key();
    } else {
        const MousePosition at = mouse_position();
        PressWatch press = press_watch_start();  // the click that opened the picture may still be down
        for (;;) {
            if (key_waiting()) {
                // Both halves of an extended key are read, through DOS, which holds the second.
                read_key();
                break;
            }
            if (press_watch_pressed(press)) break;
        }
        mouse_move_to(at);
    }
    palette_fade_out();
    if (low_resolution) {
        set_graphics_mode();
        if (mouse_present) mouse_ranges();
    }
    display_off();
    backing_store_restore_full();
    draw_menu_page();
    cursor_refresh();
    display_on();
    current_screen = before;
}
