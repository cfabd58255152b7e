// What the display shows: the video card's memory through its mode, attribute and DAC, as
// 24-bit RGB, for the host's window and screenshots.
#pragma once

#include <cstdint>
#include <vector>

#include "pc/vga.h"

struct Frame {
    unsigned width = 0, height = 0;
    std::vector<uint32_t> pixels;  // 0x00RRGGBB, row by row
};

// 640x480 in the 640x480 modes, 640x400 in mode 13h (each pixel doubled), 720x400 in text
// mode (9-pixel cells). The screen is black while refresh is off.
void render_frame(const Vga& vga, const uint8_t* text_memory, unsigned cursor_col, unsigned cursor_row,
                  bool cursor_visible, Frame& frame);

// A part of a frame, in its pixels.
struct ScreenRect {
    unsigned x = 0, y = 0, w = 0, h = 0;
};
// Draws only `rect` of a frame that render_frame made in the mode the card is in now; the rest
// stays as it was. The pixels drawn are those render_frame would draw there.
void render_frame_rect(const Vga& vga, const uint8_t* text_memory, unsigned cursor_col, unsigned cursor_row,
                       bool cursor_visible, Frame& frame, const ScreenRect& rect);

// What the display was showing when it was last looked at: everything a frame is made from
// (the mode, refresh, the DAC, the video or text memory the mode shows, the text cursor).
// A front end presents a frame only when this differs, so a screen that stays the same costs
// a comparison a retrace, however often the program rewrites it with the same bytes.
struct ShownScreen {
    bool valid = false;
    uint8_t mode = 0;
    bool refresh_on = false;
    uint8_t dac[768] = {};
    std::vector<uint8_t> memory;  // video memory as it was (all of it)
    std::vector<uint8_t> text;    // the text screen as it was
    unsigned cursor_col = 0, cursor_row = 0;
    bool cursor_visible = false;
    // What the last update that found a difference found: the whole frame may look different
    // (the first look, a mode, refresh or DAC change), or only the parts of it in `changed` (a
    // pointer drawn in a new place, a line of text), so that a front end can draw and send those.
    bool changed_whole = false;
    std::vector<ScreenRect> changed;
    std::vector<uint16_t> row_from, row_to;  // the changed columns of each row, while one is looked at
};
// True, and `shown` takes the display's present state, when a frame rendered now would look
// different from the one `shown` was taken from (or nothing has been shown yet). Only the video
// memory written (or lent out) since the last call is compared; the call empties the card's
// written span, so one front end at a time may use it.
bool shown_screen_update(ShownScreen& shown, Vga& vga, const uint8_t* text_memory, unsigned cursor_col,
                         unsigned cursor_row, bool cursor_visible);

// The DAC contents a mode set loads, and the attribute controller's 16-colour mapping.
void vga_default_palette(Vga& vga);
extern const uint8_t kAttributeMap[16];
