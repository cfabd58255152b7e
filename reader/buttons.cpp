#include "reader/buttons.h"

#include <iterator>

#include "data/layout.h"
#include "display/draw.h"
#include "input/mouse.h"

namespace {

static_assert(std::size(layout::kButtonLooks) == kButtons);
const auto& kLooks = layout::kButtonLooks;

unsigned colour_position = 0;

}  // namespace

void buttons_reset() { colour_position = 0; }

namespace {

void draw_look(Button b, bool pressed) {
    cursor_hide();
    draw_image(pressed ? kLooks[b].pressed : kLooks[b].released, kLooks[b].x, layout::kButtonBarY);
    wait_for_release();
    cursor_refresh();
    cursor_hide();
}

}  // namespace

void draw_pressed(Button b) { draw_look(b, true); }
void draw_released(Button b) { draw_look(b, false); }

void press_animation(Button b) {
    draw_pressed(b);
    draw_released(b);
}

Button button_at(unsigned x, unsigned y) {
    // The image without its top row and its leftmost column.
    if (y <= layout::kButtonBarY || y >= layout::kButtonBarY + layout::kButtonHeight) return kNoButton;
    for (unsigned b = 0; b < kButtons; ++b) {
        if (x > kLooks[b].x && x < kLooks[b].x + kLooks[b].width) return static_cast<Button>(b);
    }
    return kNoButton;
}

void next_text_colour() {
    // The cycle follows the colour in force, so a reader that starts anew starts at 4.
    for (unsigned i = 0; i < 4; ++i) {
        if (kTextColours[i] == text_colour) colour_position = i;
    }
    colour_position = (colour_position + 1) % 4;
    text_colour = kTextColours[colour_position];
}
