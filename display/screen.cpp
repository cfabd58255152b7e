#include "display/screen.h"

#include "pc/machine.h"

void set_bios_mode(uint8_t m) {
    Regs r;
    r.ax = m;
    pc_int(0x10, r);
}
