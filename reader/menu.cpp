/*
 * Runs the contents menu: menu_loop indexes the menu text, draws the first page and repeats
 * menu_pass, which handles a waiting key, then pointer movement, then a click. Items are numbered
 * 40 to a page, 20 in the left column and then 20 in the right, and that number alone gives the
 * page, the bar's place and the item's kind. The highlight bar keeps the pixels beneath it in one
 * buffer, so while a page stays up the bar must be erased before selected_item changes. menu_start
 * has to run first, as it builds the block table and obtains that buffer.
 */
#include "reader/menu.h"

#include <cstring>

#include "archive/export.h"
#include "archive/tables.h"
#include "display/backing_store.h"
#include "display/draw.h"
#include "display/screen.h"
#include "input/keyboard.h"
#include "input/mouse.h"
#include "music/player.h"
#include "pictures/cel.h"
#include "pictures/picture_screen.h"
#include "reader/buttons.h"
#include "reader/cover.h"
#include "reader/function_keys.h"
#include "reader/music_menu.h"
#include "reader/viewer.h"
#include "startup/config.h"
#include "startup/main_line.h"
#include "startup/memory.h"
#include "startup/state.h"

bool save_mode = false;
unsigned selected_item = 0;
unsigned current_menu_page = 0;
unsigned last_menu_page = 0;

namespace {

constexpr unsigned kMaxBlocks = 25;
uint32_t block_start[kMaxBlocks];  // the menu page table: where each complete block begins
unsigned blocks = 0;               // complete blocks in the menu text
uint8_t* bar_buffer = nullptr;     // the 300 x 14 pixels under the highlight bar

}  // namespace

void menu_reset() {
    save_mode = false;
    selected_item = 0;
    current_menu_page = 0;
    last_menu_page = 0;
    std::memset(block_start, 0, sizeof block_start);
    blocks = 0;
    // With the pointer dropped, the next menu_start takes a new area.
    bar_buffer = nullptr;
}

namespace {

uint8_t kind(unsigned item) { return item_kind(issue, item); }

// The bar's top left pixel in a frame 640 wide. Item 65 gives 65 % 40 = 25, so the right column,
// row 5: (100 + 80) * 640 + 320 = 115,520.
uint32_t bar_offset(unsigned item) {
    unsigned row = item % 40;
    unsigned x = row >= 20 ? 320 : 10;
    if (row >= 20) row -= 20;
    return (100 + 16 * row) * 640u + x;
}

unsigned column_start(unsigned item) { return item - item % 20; }

// The first (or last) selectable item of the 20 from `start`; `none` when there is none.
constexpr unsigned kNone = ~0u;
unsigned first_selectable(unsigned start) {
    for (unsigned i = start; i < start + 20; ++i) if (kind(i)) return i;
    return kNone;
}
unsigned last_selectable(unsigned start) {
    // The test comes before the decrement, so `i` runs from start + 19 down to `start` and the
    // loop ends properly even when `start` is 0.
    for (unsigned i = start + 20; i-- > start;) if (kind(i)) return i;
    return kNone;
}
// The first selectable item of page `page`: its left column first, then its right.
unsigned first_selectable_on_page(unsigned page) {
    const unsigned first = first_selectable(40 * page);
    return first != kNone ? first : first_selectable(40 * page + 20);
}

// Draws at most 20 lines and leaves `text` behind the last one, so that draw_menu_page can carry
// on with the right column from the same pointer.
void draw_column(const uint8_t*& text, const uint8_t* end, unsigned x0) {
    unsigned x = x0, y = 100, lines = 0;
    uint8_t colour = text_colour;
    bool highlight = false;
    while (text < end && *text != 0) {
        uint8_t c = *text++;
        if (c == kMarkHighlight) {
            highlight = true;
        } else if (c == kMarkCel) {
            const uint8_t* entry = find_cel(text, &text);
            if (entry) draw_cel(entry, x, y);
        } else if (c == 0x0D) {
            if (text < end && *text == 0x0A) ++text;
            x = x0;
            y += 16;
            highlight = false;
            if (++lines == 20) return;
        } else {
            colour = highlight ? kHighlightColour : text_colour;  // the text colour, read afresh
            draw_shadowed_glyph(c, colour, x, y);
            x += 9;
        }
    }
}

void move_selection(unsigned target) {
    cursor_hide();
    // Erasing uses selected_item for the bar's place, so it comes before the new target is stored.
    erase_highlight_bar();
    selected_item = target;
    if (selected_item / 40 != current_menu_page) {
        current_menu_page = selected_item / 40;
        backing_store_restore_top();
        draw_menu_page();
        cursor_refresh();
        draw_menu_page_buttons();
        // A move across pages may land on an empty row: from item 30 to 50, say. The page's first
        // selectable item is taken then, or the target kept if there is none.
        if (!kind(selected_item)) {
            if (unsigned first = first_selectable_on_page(current_menu_page); first != kNone) selected_item = first;
        }
    }
    draw_highlight_bar();
    cursor_refresh();
    cursor_hide();
}

// The page buttons come before the page: drawing them waits for the mouse button's release, so
// a button held on a page-turn strip leaves the text area clear until it is let go, and turns
// one page per press.
void page_change(unsigned page) {
    current_menu_page = page;
    backing_store_restore_top();
    cursor_refresh();
    draw_menu_page_buttons();
    draw_menu_page();
    select_first_item();
}

void open_item(unsigned item) {
    if (kind(item) == layout::kKindPicture) {
        view_picture_item(item);
        draw_highlight_bar();
        cursor_refresh();
        cursor_hide();
        draw_menu_page_buttons();
    } else if (kind(item) == layout::kKindArticle) {
        cursor_hide();
        backing_store_restore_top();
        cursor_refresh();
        open_article(item);
        backing_store_restore_top();
        draw_menu_page();
        // The page has to be back on the screen first, because drawing the bar saves the pixels it
        // covers.
        draw_highlight_bar();
        cursor_refresh();
        cursor_hide();
        draw_menu_page_buttons();
    }
}

void handle_key() {
    const Key k = read_key();
    const unsigned s = selected_item, p = current_menu_page;
    const bool right_column = s % 40 >= 20;
    if (k.character == kCharEsc) quit_path();
    if (k.character == kCharEnter) {
        open_item(s);
        return;
    }
    // Other character keys are ignored, and function_key gets the scan code before the menu's own
    // keys do.
    if (k.character != 0 || function_key(k.scan)) return;
    switch (k.scan) {
        case kScanUp: {
            for (unsigned i = s; i-- > column_start(s);) {
                if (kind(i)) {
                    move_selection(i);
                    break;
                }
            }
            break;
        }
        case kScanDown: {
            for (unsigned i = s + 1; i < column_start(s) + 20; ++i) {
                if (kind(i)) {
                    move_selection(i);
                    break;
                }
            }
            break;
        }
        case kScanRight:
            if (!right_column) {
                // From item 5 this tries item 25 in the same row, then the first selectable of
                // 20..39, and turns the page only if that column is empty.
                if (kind(s + 20)) move_selection(s + 20);
                else if (unsigned f = first_selectable(40 * p + 20); f != kNone) move_selection(f);
                else if (p < last_menu_page) page_change(p + 1);
            } else if (p != last_menu_page) {
                // Adding 20 leads to the same row in the next page's left column: 25 goes to 45.
                move_selection(s + 20);
            }
            break;
        case kScanLeft:
            if (right_column) {
                if (kind(s - 20)) move_selection(s - 20);
                else if (unsigned f = first_selectable(40 * p); f != kNone) move_selection(f);
                else if (p > 0) page_change(p - 1);
            } else if (s > 20) {
                // A left column item is below 20 on page 0 and at least 40 on later pages, so this
                // runs only where a page lies before: 45 goes to 25.
                move_selection(s - 20);
            }
            break;
        case kScanHome:
            if (p > 0) page_change(0);
            break;
        case kScanEnd:
            if (p != last_menu_page) page_change(last_menu_page);
            break;
        case kScanPageUp:
            // Page Up and Page Down stay within the column; they do not turn pages.
            if (unsigned f = first_selectable(column_start(s)); f != kNone && f != s) move_selection(f);
            break;
        case kScanPageDown:
            if (unsigned l = last_selectable(column_start(s)); l != kNone && l != s) move_selection(l);
            break;
        default: break;
    }
}

// A page change redraws both buttons. With no page to turn to, the button stays pressed, which is
// how draw_menu_page_buttons shows it there too.
void page_button(Button b, bool right) {
    const unsigned p = current_menu_page;
    draw_pressed(b);
    if (b == kNext && p < last_menu_page) page_change(right ? last_menu_page : p + 1);
    if (b == kPrevious && p > 0) page_change(right ? 0 : p - 1);
}

void handle_click(const MouseState& m) {
    const bool right = m.buttons == 2;  // the right button alone; both count as left
    const unsigned p = current_menu_page;
    const Button b = button_at(m.x, m.y);
    if (save_mode) {
        if (m.y >= 101 && m.y <= 415) {
            // On page 1, a click at (400, 150) gives 40 + 50 / 16 + 20 = item 63.
            const unsigned c = 40 * p + (m.y - 100) / 16 + (m.x > 330 ? 20 : 0);
            if (kind(c) == layout::kKindArticle) save_article(c);
            if (kind(c) == layout::kKindPicture) save_picture(c);
            // One press, one save: the next pass would see the same press and save it again.
            if (kind(c)) wait_for_release();
        } else if (b == kNext || b == kPrevious) {
            page_button(b, right);
        } else if (b == kQuit) {
            press_animation(kQuit);
            quit_path();
        } else if (b == kSave) {
            press_animation(kSave);
            erase_highlight_bar();
            select_first_item();
            save_mode = false;
        }
        return;
    }
    if (m.y >= 101 && m.y <= 400) {
        if (m.x <= 10) {
            if (p > 0) page_change(right ? 0 : p - 1);
        } else if (m.x >= 620) {
            if (p < last_menu_page) page_change(right ? last_menu_page : p + 1);
        } else {
            const unsigned c = 40 * p + (m.y - 100) / 16 + (m.x > 330 ? 20 : 0);
            if (kind(c)) {
                // open_item draws the bar at selected_item when it comes back, so the clicked item
                // is selected first.
                move_selection(c);
                open_item(c);
            }
        }
        return;
    }
    switch (b) {
        case kNext:
        case kPrevious: page_button(b, right); break;
        case kQuit:
            press_animation(kQuit);
            quit_path();
        case kSave:
            press_animation(kSave);
            erase_highlight_bar();
            save_mode = true;
            select_first_item();
            break;
        case kBack: press_animation(kBack); break;
        case kMusic:
            press_animation(kMusic);
            music_choice_menu();
            break;
        case kColour:
            press_animation(kColour);
            next_text_colour();
            // The bar recognises text by comparing pixels with text_colour, so the page is redrawn
            // in the new colour before the bar goes on.
            backing_store_restore_top();
            draw_menu_page();
            draw_highlight_bar();
            break;
        default: break;
    }
}

}  // namespace

// Splits the menu text into blocks of 20 lines, one for each column; a last block with fewer line
// ends is not counted.
void menu_start() {
    blocks = 0;
    unsigned lines = 0;
    block_start[0] = 0;
    for (uint32_t i = 0; i < issue.menu_size && blocks < kMaxBlocks; ++i) {
        if (issue.menu[i] != 0x0D) continue;
        if (++lines % 20 == 0) {
            ++blocks;
            // The next block starts behind the CR and its LF. The count can reach kMaxBlocks, one
            // past the table's last entry, hence the test.
            if (blocks < kMaxBlocks) block_start[blocks] = i + 2;
        }
    }
    // The last page is the hidden one, shown only with the unlock value in the configuration.
    const unsigned pages = blocks / 2;
    const bool unlocked = hidden_page_byte == kUnlockValue;
    // Eight blocks make four pages: the last number is 2 when locked and 3 when unlocked. Fewer
    // than two pages leave just page 0.
    last_menu_page = pages >= 2 ? pages - (unlocked ? 1 : 2) : 0;
    if (!bar_buffer) bar_buffer = data_area(300 * 14);
}

void draw_menu_header() {
    static const char kHeader[] = "Quillorpost #67       page";
    if (const uint8_t* name = issue.magazine_name) {
        // An issue of one's own names its magazine where the stored header names its own.
        for (unsigned i = 0; name[i] && i < layout::kMaxNameGlyphs; ++i) draw_glyph(name[i], text_colour, 260 + 8 * i, 62);
        // Only the stored header's tail is drawn, from its own position at 260 + 8 * 22 = 436,
        // whatever the name's length.
        for (unsigned i = 22; kHeader[i]; ++i) draw_glyph(static_cast<uint8_t>(kHeader[i]), text_colour, 260 + 8 * i, 62);
    } else {
        for (unsigned i = 0; kHeader[i]; ++i) draw_glyph(static_cast<uint8_t>(kHeader[i]), text_colour, 260 + 8 * i, 62);
    }
    draw_page_counter(current_menu_page, last_menu_page);
}

void draw_menu_page() {
    draw_menu_header();
    // Page 3 shows blocks 6 and 7.
    const unsigned block = 2 * current_menu_page;
    if (block >= blocks) return;
    const uint8_t* text = issue.menu + block_start[block];
    const uint8_t* end = issue.menu + issue.menu_size;
    draw_column(text, end, 20);
    if (block + 1 < blocks) draw_column(text, end, 330);
}

// The first pass saves the 300 x 14 pixels and the second recolours them from that copy. Skipping
// 340 after 300 pixels leads to the same column one row down. Drawing over a bar still on the
// screen would save the bar's own colours, and erasing could no longer bring the page back.
void draw_highlight_bar() {
    if (!bar_buffer) return;
    const uint32_t at = bar_offset(selected_item);
    FramePen pen = frame_pen(at);
    for (unsigned row = 0; row < 14; ++row) {
        for (unsigned col = 0; col < 300; ++col) bar_buffer[row * 300 + col] = pen_get(pen);
        pen_skip(pen, 340);
    }
    pen = frame_pen(at);
    for (unsigned row = 0; row < 14; ++row) {
        for (unsigned col = 0; col < 300; ++col) {
            const uint8_t c = bar_buffer[row * 300 + col];
            pen_put(pen, c == kShadowColour ? kBarShadowColour : c == text_colour ? kBarTextColour : kBarColour);
        }
        pen_skip(pen, 340);
    }
}

void erase_highlight_bar() {
    if (!bar_buffer) return;
    FramePen pen = frame_pen(bar_offset(selected_item));
    for (unsigned row = 0; row < 14; ++row) {
        for (unsigned col = 0; col < 300; ++col) pen_put(pen, bar_buffer[row * 300 + col]);
        pen_skip(pen, 340);
    }
}

void draw_menu_page_buttons() {
    // The pressed look marks a direction in which there is no further page.
    if (current_menu_page == 0) draw_pressed(kPrevious);
    else draw_released(kPrevious);
    if (current_menu_page >= last_menu_page) draw_pressed(kNext);
    else draw_released(kNext);
}

// Nothing is erased here: callers have redrawn the page or erased the old bar before. On a page
// with nothing selectable the bar goes to its first row.
void select_first_item() {
    const unsigned first = first_selectable_on_page(current_menu_page);
    selected_item = first != kNone ? first : 40 * current_menu_page;
    draw_highlight_bar();
    cursor_refresh();
    cursor_hide();
}

void menu_pass() {
    current_screen = kScreenMenu;
    if (key_waiting()) handle_key();
    flush_keys();
    viewer_active = false;
    const MouseState m = mouse_poll(save_mode);
    // Only a pointer that has moved selects, so one at rest does not undo a selection made with
    // the arrow keys.
    if (m.x != last_pointer_x || m.y != last_pointer_y) {
        if (m.y >= 101 && m.y <= 399 && (save_mode || (m.x >= 12 && m.x <= 618))) {
            const unsigned h = 40 * current_menu_page + (m.y - 100) / 16 + (m.x > 310 ? 20 : 0);
            if (h != selected_item && kind(h)) move_selection(h);
        }
        last_pointer_x = m.x;
        last_pointer_y = m.y;
    }
    if (m.buttons) handle_click(m);
}

void menu_loop() {
    menu_start();
    current_menu_page = 0;
    save_mode = false;
    draw_menu_page_buttons();
    draw_menu_page();
    select_first_item();
    display_on();
    // A negative number means that no item is to be opened at the start.
    if (open_at_start >= 0 && kind(static_cast<unsigned>(open_at_start))) {
        const unsigned item = static_cast<unsigned>(open_at_start);
        if (item / 40 != current_menu_page) page_change(item / 40);
        move_selection(item);
        open_item(item);
    }
    for (;;) menu_pass();
}
