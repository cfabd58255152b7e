#include "reader/buttons.h"

#include "display/draw.h"
#include "input/mouse.h"

namespace {

struct ButtonLook {
    unsigned x, width;
    uint32_t released, pressed;  // image offsets in the button image store
};

constexpr ButtonLook kLooks[kButtons] = {
    {62, 35, 0x0000, 0x07E9},   // previous page
    {138, 36, 0x4E52, 0x565E},  // next page
    {203, 35, 0x3E80, 0x4669},  // back
    {271, 35, 0x759E, 0x7D87},  // music
    {338, 62, 0x5E6A, 0x6A04},  // save
    {424, 52, 0x2A08, 0x3444},  // quit
    {499, 73, 0x0FD2, 0x1CED},  // colour
};

unsigned colour_position = 0;

}  // namespace

void buttons_reset() { colour_position = 0; }

namespace {

void draw_look(Button b, bool pressed) {
    cursor_hide();
    draw_image(pressed ? kLooks[b].pressed : kLooks[b].released, kLooks[b].x, 429);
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
    if (y < 430 || y > 463) return kNoButton;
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
