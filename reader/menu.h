// The contents menu: the reader's main loop, pages of two columns of titles with a highlight
// bar, save mode, and the keys and clicks that open articles and pictures.
#pragma once

#include <cstdint>

extern bool save_mode;
extern unsigned selected_item;      // s: the highlighted item
extern unsigned current_menu_page;  // p
extern unsigned last_menu_page;     // Lm

// The menu's state back to program load: page 0, item 0, no page table, no saved bar, save mode
// off.
void menu_reset();
[[noreturn]] void menu_loop();
// Builds the menu page table and the last page from the menu text.
void menu_start();
void draw_menu_page();
// The header line and the page counter, as every menu page has them.
void draw_menu_header();
void draw_highlight_bar();
void erase_highlight_bar();
void draw_menu_page_buttons();
void select_first_item();
// One pass of the loop: the keyboard, the mouse poll with hover, a click.
void menu_pass();
