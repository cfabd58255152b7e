// What the reader does to the mouse driver's settings: its own ranges and speed while it runs,
// and the user's speed given back at the end.
#include <gtest/gtest.h>

#include "input/mouse.h"
#include "pc/machine.h"
#include "tests/support/machine_fixture.h"

namespace {

Regs mouse(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
    Regs r;
    r.ax = ax;
    r.bx = bx;
    r.cx = cx;
    r.dx = dx;
    pc_int(0x33, r);
    return r;
}

TEST(MouseSettings, TheReadersSpeedAndRangesWhileItRunsAndTheUsersSpeedAfter) {
    MachineOptions o;
    o.console_to_stdout = false;
    start_machine(o);
    mouse(0x1A, 30, 40, 50);  // the user's own speed
    mouse_setup();
    Regs r = mouse(0x1B);
    EXPECT_EQ(r.bx, 150);
    EXPECT_EQ(r.cx, 150);
    EXPECT_EQ(r.dx, 150);
    pc_mouse_move(5000, 5000);
    r = mouse(0x03);
    EXPECT_EQ(r.cx, 1248);
    EXPECT_EQ(r.dx, 928);
    pc_mouse_move(-5000, -5000);
    r = mouse(0x03);
    EXPECT_EQ(r.cx, 0);
    EXPECT_EQ(r.dx, 0);
    mouse_shutdown();
    r = mouse(0x1B);
    EXPECT_EQ(r.bx, 30);
    EXPECT_EQ(r.cx, 40);
    EXPECT_EQ(r.dx, 50);
    pc_shutdown();
}

}  // namespace
