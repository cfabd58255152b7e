#include "reader/viewer.h"

#include "archive/extract.h"
#include "archive/tables.h"
#include "display/backing_store.h"
#include "display/draw.h"
#include "input/keyboard.h"
#include "input/mouse.h"
#include "music/player.h"
#include "reader/article.h"
#include "reader/buttons.h"
#include "reader/cover.h"
#include "reader/function_keys.h"
#include "reader/menu.h"
#include "startup/main_line.h"
#include "startup/state.h"

unsigned article_page = 0;
bool viewer_active = false;

void viewer_reset() {
    article_page = 0;
    viewer_active = false;
}

namespace {

// The page buttons first: their drawing waits for the mouse button's release, so a button held
// on a page-turn strip keeps the old page on the screen and turns only one page. The page draw
// that follows the release discards the keys pressed during the hold.
void redraw() {
    draw_article_page_buttons();
    backing_store_restore_top();
    draw_article_page();
    cursor_refresh();
}

void go_to(unsigned page) {
    article_page = page;
    redraw();
}

// One key. Returns true when the viewer is to be left.
bool handle_key() {
    const Key k = read_key();
    const unsigned L = article_last_page;
    if (k.character == kCharEsc) {
        cursor_hide();
        return true;
    }
    if (k.character != 0) {
        draw_article_page_buttons();
        return false;
    }
    if (function_key(k.scan)) return false;
    switch (k.scan) {
        case kScanRight:
            if (article_page < L) go_to(article_page + 1);
            else draw_article_page_buttons();
            break;
        case kScanLeft:
            if (article_page > 0) go_to(article_page - 1);
            else draw_article_page_buttons();
            break;
        case kScanHome:
            if (article_page > 0) go_to(0);
            else draw_article_page_buttons();
            break;
        case kScanEnd:
            if (article_page != L) go_to(L);
            break;
        default: break;
    }
    return false;
}

// One click. Returns true when the viewer is to be left.
bool handle_click(const MouseState& m) {
    const bool right = m.buttons == 2;
    const unsigned L = article_last_page;
    if (m.y >= 100 && m.y <= 400 && m.x <= 10) {
        if (article_page > 0) go_to(right ? 0 : article_page - 1);
        return false;
    }
    if (m.y >= 100 && m.y <= 400 && m.x >= 620) {
        if (article_page != L) go_to(right ? L : article_page + 1);
        return false;
    }
    if (m.y <= 400) return right;  // a right click above the bar leaves, the header included
    switch (button_at(m.x, m.y)) {
        case kNext:
            draw_pressed(kNext);
            if (article_page < L) go_to(right ? L : article_page + 1);
            break;
        case kPrevious:
            draw_pressed(kPrevious);
            if (article_page > 0) go_to(right ? 0 : article_page - 1);
            break;
        case kBack:
            press_animation(kBack);
            return true;
        case kQuit:
            press_animation(kQuit);
            quit_path();
        case kColour:
            press_animation(kColour);
            next_text_colour();
            backing_store_restore_top();
            draw_article_page();
            cursor_refresh();
            break;
        default: break;  // music and save stay pressed and do nothing here
    }
    return false;
}

}  // namespace

void draw_article_page() {
    // The title: the item's 31 menu bytes as they stand, control bytes drawn as glyphs.
    const uint8_t* title = issue.menu + selected_item * layout::kMenuLineBytes;
    if ((selected_item + 1) * layout::kMenuLineBytes <= issue.menu_size + 2) {
        for (unsigned i = 0; i < layout::kMenuGlyphs; ++i) draw_glyph(title[i], text_colour, 125 + 9 * i, 62);
    }
    draw_page_counter(article_page, article_last_page);
    draw_text_block(article_buffer + page_table[article_page], 10, 100);
    flush_keys();
}

void draw_article_page_buttons() {
    if (article_page == 0) draw_pressed(kPrevious);
    else draw_released(kPrevious);
    if (article_page == article_last_page) draw_pressed(kNext);
    else draw_released(kNext);
}

void open_article(unsigned item) {
    viewer_active = true;
    current_screen = kScreenArticle;
    article_load(item_offset(issue, item));
    article_page = 0;
    draw_article_page_buttons();
    cursor_refresh();
    draw_article_page();
    cursor_refresh();
    draw_pressed(kMusic);
    draw_pressed(kSave);
    flush_keys();
    for (;;) {
        current_screen = kScreenArticle;
        if (key_waiting()) {
            if (handle_key()) break;
            continue;
        }
        const MouseState m = mouse_poll();
        if (m.buttons && handle_click(m)) break;
    }
    draw_released(kSave);
    draw_released(kMusic);
    current_screen = kScreenMenu;
}
