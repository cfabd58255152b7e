/*
 * Runs the music menu as a modal loop: music_choice_menu puts the music text in place of the
 * contents page, then polls keys and mouse until Esc, a right click, the music button or the
 * message for disabled music ends it. draw_bar and erase_bar share one saved rectangle of pixels
 * whose position comes from choice, so the bar must be erased before choice changes, as move_to
 * does. choose turns the current line into a module or silence. On leaving, the contents page is
 * redrawn and the earlier current_screen value comes back.
 */
#include "reader/music_menu.h"

#include "archive/tables.h"
#include "display/backing_store.h"
#include "display/draw.h"
#include "display/screen.h"
#include "input/keyboard.h"
#include "input/mouse.h"
#include "music/player.h"
#include "reader/buttons.h"
#include "reader/menu.h"
#include "startup/main_line.h"
#include "startup/memory.h"
#include "startup/state.h"

namespace {

constexpr unsigned kBarWidth = 270, kBarHeight = 14;
uint8_t* bar = nullptr;  // the pixels under the music bar
unsigned first_choice = 0, choice = 0;
bool menu_open = false;    // the menu is on the screen
bool telling = false;  // its message that music was not asked for is

}  // namespace

void music_menu_reset() {
    bar = nullptr;
    first_choice = choice = 0;
    menu_open = telling = false;
}

namespace {

// The limit of 20 is tested before the flags are read, so callers may pass choice + 1 from the
// last line. Without flags no line can be chosen.
bool is_choice(unsigned line) { return line < 20 && issue.music_flags && issue.music_flags[line] == 1; }

uint32_t bar_at(unsigned line) { return (100 + 15 * line) * 640u + 185; }

// The first pass saves the pixels, the second recolours from that copy. The copy keeps the
// original colours, which erase_bar needs to put them back.
void draw_bar() {
    if (!bar) return;
    FramePen pen = frame_pen(bar_at(choice));
    for (unsigned row = 0; row < kBarHeight; ++row) {
        for (unsigned col = 0; col < kBarWidth; ++col) bar[row * kBarWidth + col] = pen_get(pen);
        pen_skip(pen, 640 - kBarWidth);
    }
    pen = frame_pen(bar_at(choice));
    for (unsigned row = 0; row < kBarHeight; ++row) {
        for (unsigned col = 0; col < kBarWidth; ++col) {
            const uint8_t c = bar[row * kBarWidth + col];
            pen_put(pen, c == kShadowColour ? kBarShadowColour : c == text_colour ? kBarTextColour : kBarColour);
        }
        pen_skip(pen, 640 - kBarWidth);
    }
}

void erase_bar() {
    if (!bar) return;
    FramePen pen = frame_pen(bar_at(choice));
    for (unsigned row = 0; row < kBarHeight; ++row) {
        for (unsigned col = 0; col < kBarWidth; ++col) pen_put(pen, bar[row * kBarWidth + col]);
        pen_skip(pen, 640 - kBarWidth);
    }
}

void move_to(unsigned line) {
    cursor_hide();
    erase_bar();
    choice = line;
    draw_bar();
    cursor_refresh();
    cursor_hide();
}

// Returns true when the menu is to close.
bool choose() {
    if (!music_enabled) {
        cursor_hide();
        backing_store_restore_top();
        if (issue.music_message) draw_text_block(issue.music_message, 187, 230);
        telling = true;
        for (int i = 0; i < 20; ++i) wait_vertical_retrace();
        wait_key_or_click(1000);
        telling = false;
        cursor_refresh();
        cursor_hide();
        return true;
    }
    stop_music();
    if (choice - first_choice == 0) start_module(module_file_name(1));
    if (choice - first_choice == 1) start_module(module_file_name(2));
    return false;
}

}  // namespace

void music_choice_menu() {
    const Screen before = current_screen;
    current_screen = kScreenMusic;
    // Allocated once and kept for later openings. If it stays null, no bar is drawn but the choice
    // still moves.
    if (!bar) bar = data_area(kBarWidth * kBarHeight);
    erase_highlight_bar();
    backing_store_restore_top();
    draw_menu_header();
    if (issue.music_text) draw_text_block(issue.music_text, 100, 100);
    first_choice = 0;
    while (first_choice < 20 && !is_choice(first_choice)) ++first_choice;
    choice = first_choice < 20 ? first_choice : 0;
    draw_bar();
    menu_open = true;
    bool done = false;
    while (!done) {
        if (key_waiting()) {
            const Key k = read_key();
            if (k.character == kCharEnter) done = choose();
            else if (k.character == kCharEsc) done = true;
            else if (k.character == 0 && k.scan == kScanDown && is_choice(choice + 1)) move_to(choice + 1);
            else if (k.character == 0 && k.scan == kScanUp && choice > 0 && is_choice(choice - 1)) move_to(choice - 1);
            continue;
        }
        const MouseState m = mouse_poll();
        // Hover counts only after the pointer has moved; otherwise a resting mouse would at once
        // undo a choice made with the arrow keys.
        if (m.x != last_pointer_x || m.y != last_pointer_y) {
            if (m.y >= 101 && m.y <= 399 && m.x >= 171 && m.x <= 469) {
                const unsigned h = (m.y - 100) / 15;
                if (h != choice && is_choice(h)) move_to(h);
            }
            last_pointer_x = m.x;
            last_pointer_y = m.y;
        }
        if (!m.buttons) continue;
        if (m.buttons == 2) {
            done = true;
        } else if (m.x >= 201 && m.x <= 470 && m.y >= 236 && m.y <= 280) {
            // A click takes the current choice, not the line under the pointer.
            done = choose();
        } else {
            const Button b = button_at(m.x, m.y);
            if (b == kQuit) {
                press_animation(kQuit);
                quit_path();
            }
            if (b == kSave || b == kBack || b == kColour) press_animation(b);
            if (b == kMusic) {
                press_animation(kMusic);
                done = true;
            }
        }
    }
    menu_open = false;
    cursor_hide();
    backing_store_restore_top();
    draw_menu_page();
    cursor_refresh();
    draw_menu_page_buttons();
    draw_highlight_bar();
    cursor_refresh();
    cursor_hide();
    current_screen = before;
}

int music_menu_choice() { return menu_open ? static_cast<int>(choice) : -1; }
bool music_menu_telling() { return telling; }
