/*
 * Talks to the mouse driver through interrupts and paints a software cursor into the
 * 640-pixel-wide frame. Setup keeps the driver's sensitivity and sets the program's own ranges;
 * shutdown puts the sensitivity back. A poll reads the pointer, picks a shape by position and
 * redraws the cursor, which relies on the background block saved under the previous one.
 */
#include "input/mouse.h"

#include <cstring>

#include "archive/tables.h"
#include "display/screen.h"
#include "pc/machine.h"
#include "pc/services.h"
#include "startup/state.h"

unsigned last_pointer_x = 0, last_pointer_y = 0;

namespace {

uint16_t saved_sensitivity[3];

// Cursor state. The drawn position starts behind the visible screen (x = 240, y = 484), so a
// hide before the first draw, and every hide without a mouse, changes nothing visible.
constexpr uint32_t kHiddenPosition = 310000;
uint32_t drawn = kHiddenPosition;  // where the saved background belongs
uint32_t pending = 0;              // where the next refresh reads
uint8_t saved[256];

Regs call(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
    Regs r{.ax = ax, .bx = bx, .cx = cx, .dx = dx};
    pc_int(kIntMouse, r);
    return r;
}

// Copies the 16x16 block at frame offset `at` to or from `buffer`, crossing banks as needed.
void block(uint32_t at, uint8_t* buffer, bool to_screen) {
    FramePen pen = frame_pen(at);
    for (unsigned row = 0; row < 16; ++row) {
        for (unsigned col = 0; col < 16; ++col) {
            if (to_screen) pen_put(pen, buffer[row * 16 + col]);
            else buffer[row * 16 + col] = pen_get(pen);
        }
        // Sixteen pixels are behind the pen, so 624 more reach the same column one row down.
        pen_skip(pen, 640 - 16);
    }
}

}  // namespace

// Clears this module's own state only; the driver is not called and mouse_present keeps its value.
void mouse_reset() {
    last_pointer_x = last_pointer_y = 0;
    std::memset(saved_sensitivity, 0, sizeof saved_sensitivity);
    drawn = kHiddenPosition;
    pending = 0;
    std::memset(saved, 0, sizeof saved);
}

void mouse_setup() {
    Regs r = call(kMouseReset);
    mouse_present = r.ax != 0;
    // Must come before mouse_ranges(), which overwrites the sensitivity that mouse_shutdown()
    // gives back.
    r = call(kMouseGetSensitivity);
    saved_sensitivity[0] = r.bx;
    saved_sensitivity[1] = r.cx;
    saved_sensitivity[2] = r.dx;
    mouse_ranges();
    r = call(kMousePosition);
    last_pointer_x = r.cx / 2u;
    last_pointer_y = r.dx / 2u;
}

// Driver units are half pixels: 1248 / 2 = 624 and 928 / 2 = 464, so a 16x16 cursor ends exactly
// at 640 x 480.
void mouse_ranges() {
    call(kMouseHorizontalRange, 0, 0, 1248);
    call(kMouseVerticalRange, 0, 0, 928);
    call(kMouseSetSensitivity, 150, 150, 150);
}

void mouse_shutdown() {
    if (mouse_present) call(kMouseSetSensitivity, saved_sensitivity[0], saved_sensitivity[1], saved_sensitivity[2]);
}

MouseState read_mouse() {
    Regs r = call(kMousePosition);
    if (!mouse_present) return {0, r.cx / 2u, r.dx / 2u};
    return {r.bx, r.cx / 2u, r.dx / 2u};
}

uint16_t mouse_buttons() { return mouse_present ? read_mouse().buttons : 0; }

// Undivided driver units, as mouse_move_to() takes them, so a position can be kept and restored
// without rounding.
MousePosition mouse_position() {
    const Regs r = call(kMousePosition);
    return {r.cx, r.dx};
}

void mouse_move_to(MousePosition p) { call(kMouseSetPosition, 0, p.x, p.y); }

CursorShape cursor_shape_at(unsigned x, unsigned y, bool save_mode) {
    if (save_mode) return kDisk;
    if (y >= 100 && y <= 400 && x <= 10) return kPreviousLabel;
    // The pointer's range stops at 624, so this edge is just five columns wide.
    if (y >= 100 && y <= 400 && x >= 620) return kNextLabel;
    return kArrow;
}

MouseState mouse_poll(bool save_mode) {
    MouseState m = read_mouse();
    cursor_draw(m.x, m.y, cursor_shape_at(m.x, m.y, save_mode));
    wait_vertical_retrace();
    return m;
}

void wait_for_release() {
    if (!mouse_present) return;
    while (read_mouse().buttons != 0) {
    }
}

PressWatch press_watch_start() { return {mouse_buttons()}; }

bool press_watch_pressed(PressWatch& watch) {
    const uint16_t down = mouse_buttons();
    // A held button drops out of the mask once released, so its next press counts. With held 1 and
    // down 3, the result is 3 & ~1 = 2: a new press.
    watch.held &= down;
    return (down & ~watch.held) != 0;
}

void cursor_hide() { block(drawn, saved, true); }

// Call with the cursor hidden, or its own pixels are saved as background.
void cursor_refresh() { block(pending, saved, false); }

void cursor_draw(unsigned x, unsigned y, CursorShape shape) {
    if (!mouse_present) return;
    pending = y * 640 + x;
    // The old background goes back before the new one is read; where the two blocks overlap, the
    // reverse order would save cursor pixels.
    cursor_hide();
    cursor_refresh();
    drawn = pending;
    if (!issue.cursors) return;
    const uint8_t* pixels = issue.cursors + 256u * shape;
    FramePen pen = frame_pen(pending);
    for (unsigned row = 0; row < 16; ++row) {
        for (unsigned col = 0; col < 16; ++col) {
            const uint8_t c = pixels[row * 16 + col];
            // Colour 0 is transparent.
            if (c) pen_put(pen, c);
            else pen_skip(pen, 1);
        }
        pen_skip(pen, 640 - 16);
    }
}
