// The button bar: seven buttons drawn over the background picture in their pressed or released
// look, at y = 429.
#pragma once

#include <cstdint>

enum Button : uint8_t { kPrevious, kNext, kBack, kMusic, kSave, kQuit, kColour, kButtons, kNoButton = kButtons };

void draw_pressed(Button b);
void draw_released(Button b);
void press_animation(Button b);
// The button whose hit area (its image without the top row and the leftmost column) holds
// (x, y), or kNoButton.
Button button_at(unsigned x, unsigned y);
// The colour button's cycle: 4, 68h, 8Ah, 4Bh, then 4 again.
void next_text_colour();
// The colour button back to the start of its cycle, as at program load.
void buttons_reset();
