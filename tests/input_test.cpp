// The keyboard BIOS, DOS character input and the clock-value wait.
#include <gtest/gtest.h>

#include "input/keyboard.h"
#include "pc/machine.h"
#include "startup/state.h"
#include "tests/support/machine_fixture.h"

namespace {

class Input : public ::testing::Test {
protected:
    void start(uint32_t clock_cs = 12 * 360000) {
        MachineOptions o;
        o.console_to_stdout = false;
        o.clock_start_cs = clock_cs;
        start_machine(o);
    }
    void TearDown() override { pc_shutdown(); }
};

uint32_t at_second(unsigned s, unsigned hundredths) { return (12 * 3600 + 7 * 60 + s) * 100 + hundredths; }

// The clock value gains 128 a second and at most 49 from the hundredths, so the waits last
// unevenly long: 300 values 2 to 3 seconds, 600 values 4.2 to 5, 1000 values 7.5 to 8.
TEST_F(Input, WaitsLastTheirUnevenTimeAcrossMinutes) {
    struct Case {
        unsigned units;
        double shortest, longest;
    };
    for (auto c : {Case{300, 2.0, 3.0}, Case{600, 4.2, 5.0}, Case{1000, 7.5, 8.0}}) {
        for (unsigned start_s : {0u, 30u, 55u, 58u, 59u}) {
            for (unsigned start_h : {0u, 37u, 50u, 99u}) {
                SCOPED_TRACE(std::to_string(c.units) + " from " + std::to_string(start_s) + "." + std::to_string(start_h));
                start(at_second(start_s, start_h));
                const uint64_t t0 = pc_time_us();
                wait_key_or_click(c.units);
                const double seconds = static_cast<double>(pc_time_us() - t0) / 1e6;
                EXPECT_GE(seconds, c.shortest - 0.011);
                EXPECT_LE(seconds, c.longest + 0.011);
            }
        }
    }
}

TEST_F(Input, AKeyEndsTheWaitAndIsConsumed) {
    start();
    ASSERT_TRUE(pc_key_press(0x0D, 0x1C));
    const uint64_t t0 = pc_time_us();
    wait_key_or_click(600);
    EXPECT_LT(pc_time_us() - t0, 10'000u);
    EXPECT_EQ(pc_keys_waiting(), 0u);
    EXPECT_FALSE(key_waiting());
}

TEST_F(Input, ExtendedKeysComeInTwoReads) {
    start();
    pc_key_press(0, 0x48);    // Up
    pc_key_press('a', 0x1E);
    pc_key_press(0, 0x3B);    // F1
    ASSERT_TRUE(key_waiting());
    Key k = read_key();
    EXPECT_EQ(k.character, 0);
    EXPECT_EQ(k.scan, 0x48);
    k = read_key();
    EXPECT_EQ(k.character, 'a');
    EXPECT_EQ(k.scan, 0);
    flush_keys();
    EXPECT_FALSE(key_waiting());
}

TEST_F(Input, TheTypeAheadBufferHoldsFifteenKeys) {
    start();
    for (int i = 0; i < 15; ++i) EXPECT_TRUE(pc_key_press(static_cast<uint8_t>('a' + i), 0)) << i;
    EXPECT_FALSE(pc_key_press('z', 0));
    EXPECT_EQ(wait_for_key() & 0xFF, 'a');
    EXPECT_TRUE(pc_key_press('z', 0));
    EXPECT_EQ(pc_keys_waiting(), 15u);
}

}  // namespace

namespace {

Regs mouse(uint16_t ax, uint16_t cx = 0, uint16_t dx = 0, uint16_t bx = 0) {
    Regs r;
    r.ax = ax;
    r.bx = bx;
    r.cx = cx;
    r.dx = dx;
    pc_int(0x33, r);
    return r;
}

TEST_F(Input, TheMouseDriverKeepsRangesAndSensitivity) {
    start();
    EXPECT_EQ(mouse(0x00).ax, 0xFFFF);
    mouse(0x07, 0, 1248);
    mouse(0x08, 0, 928);
    pc_mouse_move(5000, -40);  // the host pointer beyond the ranges
    Regs r = mouse(0x03);
    EXPECT_EQ(r.cx, 1248);
    EXPECT_EQ(r.dx, 0);
    Regs s;
    s.ax = 0x1A;
    s.bx = 150;
    s.cx = 150;
    s.dx = 150;
    pc_int(0x33, s);
    r = mouse(0x1B);
    EXPECT_EQ(r.bx, 150);
    EXPECT_EQ(r.cx, 150);
    EXPECT_EQ(r.dx, 150);
}

// A click shorter than the program's polls still shows as down to the next poll, once.
TEST_F(Input, AShortClickIsSeenOnce) {
    start();
    mouse(0x00);
    pc_mouse_buttons(1);
    pc_mouse_buttons(0);
    EXPECT_EQ(mouse(0x03).bx, 1);
    EXPECT_EQ(mouse(0x03).bx, 0);
    pc_mouse_buttons(2);
    EXPECT_EQ(mouse(0x03).bx, 2);
    EXPECT_EQ(mouse(0x03).bx, 2);  // held: down as long as it is held
}

// A click is kept for a poll only when the program was polling as it was made: a poll that
// comes long after the one before (the program was waiting for a key on another screen)
// could not have seen it.
TEST_F(Input, AClickIsKeptOnlyForAPollThatCouldHaveSeenIt) {
    struct Case {
        uint64_t gap_us;  // from the poll before the click to the poll after it
        bool seen;
    };
    const Case cases[] = {{14000, true}, {99000, true}, {150000, false}, {3000000, false}};
    start();
    mouse(0x00);
    pc_mouse_buttons(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gap_us);
        EXPECT_EQ(mouse(0x03).bx, 0);
        pc_advance(c.gap_us / 2);
        pc_mouse_buttons(1);
        pc_mouse_buttons(0);
        pc_advance(c.gap_us / 2);
        EXPECT_EQ(mouse(0x03).bx, c.seen ? 1 : 0);
        EXPECT_EQ(mouse(0x03).bx, 0);
    }
}

TEST_F(Input, WithoutAMouseDriverTheResetSaysNone) {
    MachineOptions o;
    o.console_to_stdout = false;
    o.mouse_present = false;
    start_machine(o);
    EXPECT_EQ(mouse(0x00).ax, 0);
    pc_mouse_buttons(1);
    EXPECT_EQ(mouse(0x03).bx, 0);
}

}  // namespace

namespace {

TEST_F(Input, TheBiosTickCountFollowsTheClock) {
    start(((12 * 60 + 0) * 60 + 0) * 100);  // noon
    auto ticks = [] { return pc_peek16(0x46C) | uint32_t{pc_peek16(0x46E)} << 16; };
    const uint32_t noon = ticks();
    EXPECT_NEAR(noon, 0x1800B0 / 2, 2);
    pc_advance(10'000'000);  // ten seconds: 182 ticks
    EXPECT_NEAR(ticks() - noon, 182, 1);
}

}  // namespace
