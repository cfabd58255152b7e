#include "input/keyboard.h"

#include "input/mouse.h"
#include "pc/machine.h"
#include "startup/state.h"

bool key_waiting() {
    Regs r;
    r.ax = 0x0100;
    pc_int(0x16, r);
    return !r.zf;
}

Key read_key() {
    Regs r;
    r.ax = 0x0800;
    pc_int(0x21, r);
    Key k{lo(r.ax), 0};
    if (k.character == 0) {
        r = Regs{};
        r.ax = 0x0800;
        pc_int(0x21, r);
        k.scan = lo(r.ax);
    }
    return k;
}

void flush_keys() {
    Regs r;
    r.ax = 0x0C00;
    pc_int(0x21, r);
}

uint16_t wait_for_key() {
    Regs r;
    r.ax = 0x0000;
    pc_int(0x16, r);
    return r.ax;
}

uint16_t clock_value() {
    Regs r;
    r.ax = 0x2C00;
    pc_int(0x21, r);
    return static_cast<uint16_t>((hi(r.dx) * 256u + lo(r.dx)) / 2);
}

void wait_key_or_click(unsigned units) {
    const unsigned start = clock_value();
    for (;;) {
        unsigned now = clock_value();
        // A smaller value than at the start means a new minute began: count on past 59 seconds.
        unsigned elapsed = now >= start ? now - start : now + 7680 - start;
        if (elapsed > units) return;
        if (key_waiting()) {
            wait_for_key();
            return;
        }
        if (mouse_present && mouse_buttons() != 0) return;  // the button is not waited up
    }
}
