#include "input/keyboard.h"

#include "input/mouse.h"
#include "pc/machine.h"
#include "pc/services.h"
#include "startup/dos_calls.h"
#include "startup/state.h"

bool key_waiting() {
    Regs r{.ax = service(kKeyboardPeek)};
    pc_int(kIntKeyboard, r);
    return !r.zf;
}

Key read_key() {
    Key k{dos_read_char(), 0};
    if (k.character == 0) k.scan = dos_read_char();
    return k;
}

void flush_keys() { dos_flush_keyboard(); }

uint16_t wait_for_key() {
    Regs r{.ax = service(kKeyboardRead)};
    pc_int(kIntKeyboard, r);
    return r.ax;
}

uint16_t clock_value() {
    const uint16_t dx = dos_time_of_day();
    return static_cast<uint16_t>((hi(dx) * 256u + lo(dx)) / 2);
}

void wait_key_or_click(unsigned units) {
    const unsigned start = clock_value();
    PressWatch press = press_watch_start();  // a press that began before the wait does not end it
    for (;;) {
        unsigned now = clock_value();
        // A smaller value than at the start means a new minute began: count on past 59 seconds.
        unsigned elapsed = now >= start ? now - start : now + 7680 - start;
        if (elapsed > units) return;
        if (key_waiting()) {
            wait_for_key();
            return;
        }
        if (press_watch_pressed(press)) return;  // the button is not waited up
    }
}
