// The mouse driver (interrupt 33h): a two-button mouse whose pointer the host moves. The
// driver keeps the pointer in its own coordinates, inside the ranges the program sets, and
// answers the calls the program polls it with; it never interrupts the program.
#include "pc/services.h"
#include "pc/state.h"

namespace {

constexpr uint64_t kPollTime = 200;  // a poll of the driver takes the program this long
// A click holds the button down about this long. A program whose polls come closer together
// than that sees every click; one that did not poll for longer (it was waiting for a key on
// another screen) would have missed a click made meanwhile.
constexpr uint64_t kClickUs = 100000;

int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

void keep_in_range(Mouse& m) {
    m.x = clamp(m.x, m.min_x, m.max_x);
    m.y = clamp(m.y, m.min_y, m.max_y);
}

}  // namespace

void bios_int33(Regs& r) {
    Mouse& m = g_machine->mouse;
    if (!g_machine->options.mouse_present) {
        // No driver: the vector points at an IRET, and a reset leaves AX = 0.
        return;
    }
    switch (r.ax) {
        case kMouseReset:  // reset: AX = FFFFh and the number of buttons; the pointer to the centre
            m.min_x = 0;
            m.max_x = 639;
            m.min_y = 0;
            m.max_y = 199;
            m.x = 320;
            m.y = 100;
            r.ax = 0xFFFF;
            r.bx = 2;
            m.pressed_unseen = 0;
            m.polled = true;  // the program starts to use the mouse now
            m.last_poll_us = pc_time_us();
            break;
        case kMousePosition: {  // position and buttons
            machine_wait(kPollTime, true);
            // A click the host delivered between two polls still shows as down once, to a poll
            // that follows the one before it closely enough to have seen a real click.
            const uint64_t now = pc_time_us();
            const bool could_see = m.polled && now - m.last_poll_us <= kClickUs;
            r.bx = m.buttons | (could_see ? m.pressed_unseen : 0);
            m.pressed_unseen = 0;
            m.polled = true;
            m.last_poll_us = now;
            r.cx = static_cast<uint16_t>(m.x);
            r.dx = static_cast<uint16_t>(m.y);
            break;
        }
        case kMouseSetPosition:  // set the position
            m.x = static_cast<int16_t>(r.cx);
            m.y = static_cast<int16_t>(r.dx);
            keep_in_range(m);
            break;
        case kMouseHorizontalRange:  // horizontal range
            m.min_x = static_cast<int16_t>(r.cx < r.dx ? r.cx : r.dx);
            m.max_x = static_cast<int16_t>(r.cx < r.dx ? r.dx : r.cx);
            keep_in_range(m);
            break;
        case kMouseVerticalRange:  // vertical range
            m.min_y = static_cast<int16_t>(r.cx < r.dx ? r.cx : r.dx);
            m.max_y = static_cast<int16_t>(r.cx < r.dx ? r.dx : r.cx);
            keep_in_range(m);
            break;
        case kMouseSetSensitivity:  // set sensitivity
            m.speed_x = r.bx;
            m.speed_y = r.cx;
            m.threshold = r.dx;
            break;
        case kMouseGetSensitivity:  // get sensitivity
            r.bx = m.speed_x;
            r.cx = m.speed_y;
            r.dx = m.threshold;
            break;
        default: break;
    }
}

void pc_mouse_move(int x, int y) {
    Mouse& m = g_machine->mouse;
    m.x = x;
    m.y = y;
    keep_in_range(m);
}

void pc_mouse_buttons(uint16_t buttons) {
    Mouse& m = g_machine->mouse;
    m.pressed_unseen |= buttons & ~m.buttons & 7;
    // A button that goes up stays counted until the program has seen it.
    m.buttons = buttons & 7;
}

void pc_mouse_range(int* max_x, int* max_y) {
    *max_x = g_machine->mouse.max_x;
    *max_y = g_machine->mouse.max_y;
}
