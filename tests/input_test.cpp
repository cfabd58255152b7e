// The keyboard BIOS, DOS character input and the clock-value wait.
#include <gtest/gtest.h>

#include "input/keyboard.h"
#include "pc/machine.h"
#include "startup/state.h"

namespace {

class Input : public ::testing::Test {
protected:
    void start(uint32_t clock_cs = 12 * 360000) {
        pc_shutdown();
        MachineOptions o;
        o.console_to_stdout = false;
        o.clock_start_cs = clock_cs;
        pc_init(o);
        mouse_present = false;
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
