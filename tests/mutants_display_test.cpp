// Edges of the screen driver and the palette that the drawing tests pass over: a run that ends
// exactly at a bank's end, and the fade's work area, which it must not write past.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "archive/tables.h"
#include "display/chipset_screen.h"
#include "display/draw.h"
#include "display/palette.h"
#include "display/screen.h"
#include "pc/machine.h"
#include "startup/memory.h"
#include "pc/svga.h"
#include "startup/state.h"
#include "tests/support/issue_fixture.h"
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

// A button image is drawn only when its header, palette and pixels lie whole inside the store:
// a damaged store draws nothing rather than what lies behind it.
TEST_F(ScreenEdges, AButtonImageIsDrawnOnlyWholeInsideItsStore) {
    // The store's 804 bytes, and behind them what a damaged offset would reach: an image of
    // one pixel at 805.
    std::vector<uint8_t> store(805 + 801, 0);
    store[2] = 2;  // 2 x 2
    store[4] = 2;
    for (int i = 0; i < 4; ++i) store[800 + i] = static_cast<uint8_t>(0x11 * (i + 1));
    store[805 + 2] = 1;
    store[805 + 4] = 1;
    store[805 + 800] = 0x66;
    issue.buttons = store.data();
    issue.buttons_size = 804;
    uint8_t* vram = pc_vga().memory;
    auto blank = [&] { std::memset(vram, 0xEE, 65536); };
    auto untouched = [&] {
        for (uint32_t i = 0; i < 65536; ++i)
            if (vram[i] != 0xEE) return false;
        return true;
    };
    blank();
    draw_image(0, 10, 10);
    EXPECT_EQ(vram[10 * 640 + 10], 0x11);
    EXPECT_EQ(vram[10 * 640 + 11], 0x22);
    EXPECT_EQ(vram[11 * 640 + 10], 0x33);
    EXPECT_EQ(vram[11 * 640 + 11], 0x44);
    EXPECT_EQ(vram[10 * 640 + 12], 0xEE);

    struct Case {
        const char* what;
        uint32_t size, offset;
        uint8_t width;
    } cases[] = {
        {"one pixel more than the store holds", 804, 0, 3},
        {"the header and palette cut short", 799, 0, 0},
        {"an image starting past the store", 804, 805, 2},
        {"an image starting past the palette's room", 804, 5, 2},
    };
    for (const Case& c : cases) {
        store[2] = c.width;
        issue.buttons_size = c.size;
        blank();
        draw_image(c.offset, 10, 10);
        EXPECT_TRUE(untouched()) << c.what;
    }
    store[2] = 2;
    issue.buttons_size = 804;
    issue.buttons = nullptr;
    blank();
    draw_image(0, 10, 10);
    EXPECT_TRUE(untouched()) << "no store";
}

}  // namespace

namespace {

// On the chipset screen a key that names no row chooses nothing: the screen waits for a key
// that does, in either case.
TEST(ChipsetScreen, AKeyOfNoRowChoosesNothing) {
    TempDir dir;
    IssueSources s;
    s.font = std::vector<uint8_t>(4096, 0);
    std::string error;
    ASSERT_TRUE(start_machine_with_issue(dir, s, MachineOptions{}, error)) << error;
    const unsigned last = kChipsets - 1;
    for (uint8_t c : {uint8_t('?'), uint8_t(' '), uint8_t('\r')}) pc_key_press(c, 0);
    const char key = chipset_table[last].key;
    pc_key_press(static_cast<uint8_t>(key >= 'A' && key <= 'Z' ? key - 'A' + 'a' : key), 0);
    uint8_t index = 0xEE;
    uint16_t mode = 0;
    ASSERT_TRUE(choose_chipset(&index, &mode));
    EXPECT_EQ(index, last);
    EXPECT_EQ(mode, chipset_table[last].mode_number);
    EXPECT_EQ(pc_keys_waiting(), 0u);
    pc_shutdown();
}

}  // namespace
