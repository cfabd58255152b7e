// The screen driver: video modes and access to the banked frame buffer.
//
// The 640x480x256 frame buffer (linear offset 640 * y + x) is reached through the 64 KB window
// at A000h, one 64 KB bank at a time. Drawing selects the bank of a run's first pixel and
// moves on to the next bank only where the window offset wraps or a row end carries.
#pragma once

#include <cstdint>

#include "pc/svga.h"

constexpr uint16_t kWindowSegment = 0xA000;

// The chipset table (`chipset_table`, kChipsets rows) is in pc/svga.h, beside the cards that
// answer its rows.

extern uint8_t vesa_bank_step;     // 64 / window granularity; 0 until first needed
constexpr unsigned kTextBuffer = 256;
extern uint8_t* text_buffer;       // conventional memory for BIOS strings and information blocks
bool screen_areas_init();
extern uint8_t vesa_current_bank;
extern uint8_t decoder_current_bank;
// The variables above back to their values at program load.
void screen_reset();

void set_graphics_mode();
void select_bank(uint8_t n);
void select_bank_cached(uint8_t n);
void clear_frame_buffer();
void display_off();
void display_on();
void wait_vertical_retrace();
void set_bios_mode(uint8_t m);
// VESA function 4F01h: the mode information of mode 100h into the 256 bytes at `info`.
void vesa_mode_info(uint8_t* info);
// BIOS write string (AX 1301h) of `length` bytes at a text row and column, in a 16-colour index.
void bios_write_string(const char* text, unsigned length, unsigned row, unsigned column, uint8_t colour);

// The place of the next pixel as drawing walks the frame buffer: its bank and window offset.
// Pixels past the frame buffer's five banks are dropped, so no damaged picture, cel or text
// can draw anywhere but into the screen and the unseen memory behind it.
struct FramePen {
    uint8_t bank;
    uint32_t offset;  // 0 .. 0xFFFF
};
constexpr uint8_t kFrameBanks = 5;

FramePen frame_pen(uint32_t linear_offset);  // selects the pen's bank
void pen_put(FramePen& pen, uint8_t colour);   // writes one pixel and advances
void pen_skip(FramePen& pen, uint32_t count);  // advances without writing
uint8_t pen_get(FramePen& pen);                // reads one pixel and advances

// An indexed register of the card: the index written at `index_port`, the data at the port above.
uint8_t read_reg(uint16_t index_port, uint8_t index);
void write_reg(uint16_t index_port, uint8_t index, uint8_t value);

// Writes `length` bytes at linear offset `offset` of the frame buffer by the bank rule, with
// the banks selected as the run crosses them (the run is part of one row or whole rows).
void frame_write(uint32_t offset, const uint8_t* src, uint32_t length);
