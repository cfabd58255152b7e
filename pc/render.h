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

// The DAC contents a mode set loads, and the attribute controller's 16-colour mapping.
void vga_default_palette(Vga& vga);
extern const uint8_t kAttributeMap[16];
