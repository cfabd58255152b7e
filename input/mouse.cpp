#include "input/mouse.h"

#include "pc/machine.h"
#include "startup/state.h"

uint16_t mouse_buttons() {
    if (!mouse_present) return 0;
    Regs r;
    r.ax = 0x0003;
    pc_int(0x33, r);
    return r.bx;
}
