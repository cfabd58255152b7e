/*
 * Puts a stored text screen in place of the graphics display, waits for one key, then rebuilds the
 * page, article or menu, that was there before.
 */
#include "reader/cover.h"

#include "archive/tables.h"
#include "display/backing_store.h"
#include "display/screen.h"
#include "input/keyboard.h"
#include "input/mouse.h"
#include "pc/machine.h"
#include "pc/services.h"
#include "reader/menu.h"
#include "reader/viewer.h"
#include "startup/state.h"

void cover_screen() {
    const Screen before = current_screen;
    current_screen = kScreenCover;
    set_bios_mode(0x03);
    if (issue.cover) pc_write(kTextMemory, issue.cover, layout::kCoverSize);
    Regs r{.ax = service(kVideoSetCursor)};
    r.dx = (75 << 8) | 23;  // row 75, column 23: below the screen, so no cursor shows
    pc_int(kIntVideo, r);
    wait_for_key();
    set_graphics_mode();
    display_off();
    backing_store_restore_full();
    // viewer_active tells which page to rebuild, as current_screen reads cover until the last
    // line.
    if (viewer_active) {
        draw_article_page();
    } else {
        draw_menu_page();
        draw_highlight_bar();
    }
    cursor_refresh();
    cursor_hide();
    display_on();
    mouse_ranges();
    current_screen = before;
}
