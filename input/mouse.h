// The mouse driver (interrupt 33h), polled, and the software cursor the reader draws itself.
#pragma once

#include <cstdint>

enum CursorShape : uint8_t { kArrow = 0, kPreviousLabel = 1, kNextLabel = 2, kDisk = 3 };

struct MouseState {
    uint16_t buttons;  // bit 0 left, bit 1 right; 0 without a mouse
    unsigned x, y;     // screen pixels: the driver's coordinates halved
};

extern unsigned last_pointer_x, last_pointer_y;

void mouse_setup();
void mouse_ranges();
void mouse_shutdown();
MouseState read_mouse();
uint16_t mouse_buttons();
// The driver's pointer position in its own coordinates, and putting the pointer back there.
struct MousePosition {
    uint16_t x, y;
};
MousePosition mouse_position();
void mouse_move_to(MousePosition p);
// Reads the mouse, draws the cursor where it points (the disk shape in save mode) and waits
// for the next vertical retrace.
MouseState mouse_poll(bool save_mode = false);
void wait_for_release();

// A wait that ends on a press of the mouse. The press that opened the screen may still be
// held when the wait begins (the model draws faster than a click lasts): a button already down
// then does not end the wait; once let go, its next press does. Without a mouse nothing is down.
struct PressWatch {
    uint16_t held;  // the buttons down since the wait began, not yet let go
};
PressWatch press_watch_start();
// Reads the buttons; true when one is down that was not held at the start.
bool press_watch_pressed(PressWatch& watch);

// The software cursor: 16x16, its background saved and put back around every redraw.
void cursor_hide();
void cursor_refresh();
void cursor_draw(unsigned x, unsigned y, CursorShape shape);
CursorShape cursor_shape_at(unsigned x, unsigned y, bool save_mode);
// Everything back to program load: no pointer seen, no sensitivity saved, the cursor drawn
// behind the visible screen with nothing saved.
void mouse_reset();
