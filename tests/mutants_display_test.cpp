// Edges of the screen driver and the palette that the drawing tests pass over: a run that ends
// exactly at a bank's end, and the fade's work area, which it must not write past.
#include <gtest/gtest.h>

#include <cstring>

#include "display/palette.h"
#include "display/screen.h"
#include "pc/machine.h"
#include "startup/memory.h"
#include "startup/state.h"
#include "tests/support/machine_fixture.h"

namespace {

class ScreenEdges : public ::testing::Test {
protected:
    void SetUp() override {
        MachineOptions o;
        o.console_to_stdout = false;
        o.svga = SvgaChip::Trident;
        start_machine(o);
        data_areas_reset(0x2000);
        chipset_index = 2;
        mode_number = chipset_table[2].mode_number;
        set_graphics_mode();
    }
    void TearDown() override { pc_shutdown(); }
};

// A run whose last byte is the bank's last byte leaves that bank selected: the next bank is
// switched to only when there is more to write.
TEST_F(ScreenEdges, ARunEndingAtABanksEndLeavesThatBankSelected) {
    const uint8_t run[6] = {1, 2, 3, 4, 5, 6};
    frame_write(65530, run, 6);
    EXPECT_EQ(pc_vga().window_base, 0u);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(pc_vga().memory[65530 + i], i + 1);
    EXPECT_EQ(pc_vga().memory[65536], 0);
}

// The fade works on its own 768 bytes and leaves the data area behind them alone.
TEST_F(ScreenEdges, TheFadeWritesOnlyItsOwnPalette) {
    ASSERT_TRUE(palette_areas_init());
    uint8_t* behind = data_area(16);
    ASSERT_NE(behind, nullptr);
    std::memset(behind, 0x3F, 16);
    palette_fade_out();
    for (int i = 0; i < 16; ++i) EXPECT_EQ(behind[i], 0x3F) << i;
}

}  // namespace
