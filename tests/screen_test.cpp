// The screen driver on the modelled cards: every chipset's bank switching, the VESA bank step,
// the bank rule for runs, the clear, mode sets, and the palette fade.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "display/palette.h"
#include "display/screen.h"
#include "pc/machine.h"
#include "startup/memory.h"
#include "startup/state.h"
#include "tests/support/machine_fixture.h"

namespace {

// Boots a machine with the given card and points the driver's state at a chipset entry. The card
// and the index are independent, so a test can pair a driver sequence with a card it does not
// belong to. An index past the table gets mode 5Fh instead of reading beyond the array's end.
void start(SvgaChip chip, uint8_t index, uint32_t granularity = 64) {
    MachineOptions o;
    o.console_to_stdout = false;
    o.svga = chip;
    o.vesa_granularity_kb = granularity;
    start_machine(o);
    data_areas_reset(0x2000);
    chipset_index = index;
    mode_number = index < kChipsets ? chipset_table[index].mode_number : 0x005F;
}

class Screen : public ::testing::Test {
protected:
    // Runs even when an ASSERT has left the test early, so a failed test does not leave its
    // machine up for the next one.
    void TearDown() override { pc_shutdown(); }
};

// Bank n of each chipset, selected by its own sequence on its own card, puts window offset 0
// at video memory 65,536 * n. The Everex sequence carries only two bank bits, so its bank 4
// shows bank 0 again. Setting the mode again shows bank 0, whichever register the card keeps
// its bank in.
TEST_F(Screen, EveryChipsetSelectsItsBanksOnItsCard) {
    for (uint8_t index = 0; index < kChipsets; ++index) {
        SCOPED_TRACE(chipset_table[index].name);
        start(chipset_table[index].card, index);
        set_graphics_mode();
        ASSERT_EQ(pc_video_mode(), 0xFF);
        for (uint8_t bank : {1, 2, 3, 4, 0}) {
            select_bank(bank);
            pc_poke(0xA0000 + 0x1234, static_cast<uint8_t>(0x40 + bank));
            uint32_t expected = index == kChipsetEverex ? bank % 4 : bank;
            EXPECT_EQ(pc_vga().window_base, expected * 65536) << int(bank);
            EXPECT_EQ(pc_vga().memory[expected * 65536 + 0x1234], 0x40 + bank) << int(bank);
        }
        select_bank(3);
        set_graphics_mode();
        EXPECT_EQ(pc_vga().window_base, 0u) << "after a mode set";
    }
}

// The chipsets' own bank sequences, written here with the numbers of the chipsets'
// documentation rather than the shared names, so that a wrong number in the shared table shows.
namespace raw {
void reg(uint16_t port, uint8_t index, uint8_t value) {
    pc_out(port, index);
    pc_out(static_cast<uint16_t>(port + 1), value);
}
uint8_t get(uint16_t port, uint8_t index) {
    pc_out(port, index);
    return pc_in(static_cast<uint16_t>(port + 1));
}
void misc_bit5(bool set) {
    const uint8_t m = pc_in(0x3CC);
    pc_out(0x3C2, static_cast<uint8_t>(set ? m | 0x20 : m & ~0x20));
}
void paradise(uint8_t n) { reg(0x3CE, 0x09, n * 16); }
void compaq(uint8_t n) { reg(0x3CE, 0x45, n * 16); }
void trident(uint8_t n) {
    reg(0x3CE, 0x06, get(0x3CE, 0x06) | 0x04);
    (void)get(0x3C4, 0x0B);
    reg(0x3C4, 0x0E, n ^ 0x02);
}
void et4000(uint8_t n) { pc_out(0x3BF, 0x03), pc_out(0x3D8, 0xA0), pc_out(0x3CD, (n & 0x0F) * 0x11); }
void et3000(uint8_t n) { pc_out(0x3CD, 0x40 | (n & 7) << 3 | (n & 7)); }
void video7(uint8_t n) {
    reg(0x3C4, 0x06, 0xEA), reg(0x3C4, 0xF9, n & 1);
    reg(0x3C4, 0xF6, (get(0x3C4, 0xF6) & 0xF0) | (n & 0x0C) | (n & 0x0C) >> 2), misc_bit5(n & 2);
}
void ati(uint8_t n) { reg(0x1CE, 0xB2, (get(0x1CE, 0xB2) & 0xE1) | n << 1); }
void ahead_a(uint8_t n) {
    reg(0x3CE, 0x0F, 0x20), misc_bit5(n & 1), pc_out(0x3CF, 0);
    pc_outw(0x3CF, static_cast<uint16_t>(((pc_in(0x3D0) & 0xF8) | n >> 1) << 8));
}
void ahead_b(uint8_t n) { reg(0x3CE, 0x0F, 0x20), reg(0x3CE, 0x0D, n << 4 | n); }
void ncr(uint8_t n) { reg(0x3C4, 0x18, n << 2); }
void everex(uint8_t n) { reg(0x3C4, 0x08, (get(0x3C4, 0x08) & 0x7F) | (n & 1) << 7), misc_bit5(!(n & 2)); }
void oak(uint8_t n) { pc_out(0x3DF, (n & 0x0F) * 0x11); }
void chips(uint8_t n) { pc_outw(0x46E8, 0x1E), pc_outw(0x103, 0x80), pc_outw(0x46E8, 0x0E), reg(0x3D6, 0x10, n << 2); }
void port_3d7(uint8_t n) { pc_out(0x3D7, n); }  // Realtek, Avance
void primus(uint8_t n) { pc_out(0x3D6, n); }
void s3(uint8_t n) { reg(0x3D4, 0x38, 0x48), reg(0x3D4, 0x31, get(0x3D4, 0x31) | 0x09), reg(0x3D4, 0x35, n), reg(0x3D4, 0x38, 0); }
void mx68010(uint8_t n) { reg(0x3C4, 0xC5, n); }
void mx86010(uint8_t n) { reg(0x3C4, 0xA7, 0x87), reg(0x3C4, 0xC5, n), reg(0x3C4, 0xA7, 0); }
void vesa(uint8_t n) {
    Regs r{.ax = 0x4F05, .bx = 0, .dx = n};
    pc_int(0x10, r);
}
}  // namespace raw

// The card model against those sequences. Each card is put in its 640x480x256 mode by its own
// BIOS call and given bank n; the Everex's two bank bits make its bank 4 bank 0 again.
TEST_F(Screen, EachCardBanksByItsChipsetsOwnRegisters) {
    struct Case {
        SvgaChip chip;
        uint16_t ax, bx;
        void (*select)(uint8_t n);
    };
    const Case cases[] = {
        {SvgaChip::Paradise, 0x005F, 0, raw::paradise}, {SvgaChip::Cirrus, 0x005F, 0, raw::paradise},
        {SvgaChip::Compaq, 0x002E, 0, raw::compaq},     {SvgaChip::Trident, 0x005D, 0, raw::trident},
        {SvgaChip::Et4000, 0x002E, 0, raw::et4000},     {SvgaChip::Et3000, 0x002E, 0, raw::et3000},
        {SvgaChip::Video7, 0x0067, 0, raw::video7},     {SvgaChip::Ati, 0x0062, 0, raw::ati},
        {SvgaChip::AheadA, 0x0061, 0, raw::ahead_a},    {SvgaChip::AheadB, 0x0061, 0, raw::ahead_b},
        {SvgaChip::Ncr, 0x005F, 0, raw::ncr},           {SvgaChip::Everex, 0x0070, 0x0030, raw::everex},
        {SvgaChip::Oak, 0x0053, 0, raw::oak},           {SvgaChip::ChipsTech, 0x0079, 0, raw::chips},
        {SvgaChip::Realtek, 0x0026, 0, raw::port_3d7},  {SvgaChip::Avance, 0x002A, 0, raw::port_3d7},
        {SvgaChip::Primus, 0x002D, 0, raw::primus},     {SvgaChip::S3, 0x0069, 0, raw::s3},
        {SvgaChip::Mx68010, 0x0059, 0, raw::mx68010},   {SvgaChip::Mx86010, 0x005E, 0, raw::mx86010},
        {SvgaChip::Vesa, 0x4F02, 0x0101, raw::vesa},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.chip));
        start(c.chip, 1);
        Regs r{.ax = c.ax, .bx = c.bx};
        pc_int(0x10, r);
        ASSERT_EQ(pc_video_mode(), 0xFF);
        for (uint8_t bank : {1, 2, 3, 4, 0}) {
            c.select(bank);
            const uint32_t expected = c.chip == SvgaChip::Everex ? bank % 4 : bank;
            EXPECT_EQ(pc_vga().window_base, expected * 65536) << int(bank);
        }
        pc_shutdown();
    }
}

// The driver's bank select makes, port by port, the accesses of its chipset's own sequence, in
// its order and with its values: what a real card of that chipset needs, whether or not the
// modelled card looks at every step (a register it ignores, the high nibble of a bank byte, a
// step too many). Each row's driver and sequence run on that row's card from the same mode set.
// The VESA row makes BIOS calls and touches no port (its calls are tested below).
TEST_F(Screen, EveryChipsetsBankSelectMakesItsOwnPortSequence) {
    void (*const sequence[])(uint8_t) = {
        // rows 0-7
        raw::paradise, raw::vesa, raw::trident, raw::et4000, raw::video7, raw::ati, raw::ahead_a, raw::ahead_b,
        // rows 8-15: the SpeedStar 24 and the STB bank as the ET4000
        raw::et4000, raw::et4000, raw::ncr, raw::et3000, raw::everex, raw::oak, raw::chips, raw::port_3d7,
        // rows 16-22: the Cirrus banks as the Paradise
        raw::s3, raw::paradise, raw::mx68010, raw::primus, raw::port_3d7, raw::compaq, raw::mx86010,
    };
    static_assert(std::size(sequence) == kChipsets);
    auto text = [](const std::vector<PortAccess>& log) {
        std::string t;
        char line[40];
        for (const PortAccess& a : log) {
            static const char* const kinds[] = {"in", "out", "inw", "outw"};
            std::snprintf(line, sizeof line, "%s %03X %02X\n", kinds[a.kind], a.port, a.value);
            t += line;
        }
        return t;
    };
    for (uint8_t index = 0; index < kChipsets; ++index) {
        SCOPED_TRACE(chipset_table[index].name);
        std::string made[2];
        for (int by_driver = 0; by_driver < 2; ++by_driver) {
            start(chipset_table[index].card, index);
            set_graphics_mode();
            pc_port_trace(true);
            for (uint8_t bank : {1, 2, 3, 4, 0, 3}) by_driver ? select_bank(bank) : sequence[index](bank);
            made[by_driver] = text(pc_port_log());
            pc_port_trace(false);
        }
        EXPECT_EQ(made[0].empty(), index == kChipsetVesa);
        EXPECT_EQ(made[1], made[0]);
    }
}

// Another chipset's sequence reaches registers this card does not bank with.
TEST_F(Screen, AnotherChipsetsSequenceMovesNothing) {
    const std::pair<uint8_t, SvgaChip> cases[] = {
        {0, SvgaChip::Et4000}, {3, SvgaChip::Paradise}, {15, SvgaChip::Trident}, {16, SvgaChip::Vesa},
        {22, SvgaChip::S3},    {1, SvgaChip::Oak},
    };
    for (auto [index, card] : cases) {
        SCOPED_TRACE(chipset_table[index].name);
        start(card, index);
        Regs r;
        // Mode 13h is a standard VGA mode, so it does not depend on the mismatched chipset's own
        // mode number.
        r.ax = 0x0013;
        pc_int(0x10, r);
        for (uint8_t bank = 1; bank < 5; ++bank) {
            select_bank(bank);
            EXPECT_EQ(pc_vga().window_base, 0u);
        }
    }
}

TEST_F(Screen, AnUnknownChipsetDrawsInBankZero) {
    start(SvgaChip::Vesa, 1);
    set_graphics_mode();
    chipset_index = kChipsets;  // one past the table's last row
    select_bank(3);
    EXPECT_EQ(pc_vga().window_base, 0u);
}

TEST_F(Screen, VesaBankStepFollowsTheGranularity) {
    struct Case {
        uint32_t granularity;
        uint8_t step;
    };
    // The step is how many granules make 64 KB: 64 / 16 = 4, and 0 counts as 4 KB, giving 16. Bank
    // 3 at 4 KB must then land on window 48.
    for (auto c : {Case{4, 16}, Case{64, 1}, Case{0, 16}, Case{16, 4}}) {
        SCOPED_TRACE(c.granularity);
        start(SvgaChip::Vesa, 1, c.granularity);
        set_graphics_mode();
        select_bank(3);
        EXPECT_EQ(vesa_bank_step, c.step);
        EXPECT_EQ(pc_vga().vesa_window, 3u * c.step);
    }
}

TEST_F(Screen, VesaSkipsTheBankAlreadySelected) {
    start(SvgaChip::Vesa, 1, 4);
    set_graphics_mode();
    select_bank(0);  // the bank a mode set leaves: no window call
    EXPECT_EQ(vesa_bank_step, 16);
    // Serves as a probe: 7 is no multiple of the step of 16, so it survives only if select_bank
    // makes no window call. A real call for bank 2 would put 32 there.
    pc_vga().vesa_window = 7;  // an outside change the driver cannot see
    select_bank(0);
    EXPECT_EQ(pc_vga().vesa_window, 7u);
    select_bank(2);
    EXPECT_EQ(pc_vga().vesa_window, 32u);
    pc_vga().vesa_window = 7;
    select_bank(2);  // asked twice: one call
    EXPECT_EQ(pc_vga().vesa_window, 7u);
}

TEST_F(Screen, ARunAcrossABankBoundarySwitchesInsideTheRow) {
    start(SvgaChip::Trident, 2);
    set_graphics_mode();
    const uint8_t run[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    // Row 102, column 250 is offset 65,530, six bytes short of bank 1. Six bytes must end bank 0
    // and the other four begin bank 1, which stays selected.
    frame_write(102 * 640 + 250, run, 10);
    const uint8_t* vram = pc_vga().memory;
    for (int i = 0; i < 6; ++i) EXPECT_EQ(vram[65530 + i], i + 1);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(vram[65536 + i], i + 7);
    EXPECT_EQ(pc_vga().window_base, 65536u);
}

TEST_F(Screen, ClearingLeavesBankFourSelected) {
    start(SvgaChip::Vesa, 1);
    set_graphics_mode();
    // Filled with a non-zero value so that cleared bytes can be told from untouched ones. The
    // clear covers five whole banks, 327,680 bytes, which is more than the 307,200 visible pixels;
    // the first byte after them must keep 77h.
    std::memset(pc_vga().memory, 0x77, kVideoMemory);
    clear_frame_buffer();
    EXPECT_EQ(pc_vga().window_base, 4u * 65536);
    for (uint32_t a : {0u, 65535u, 200000u, 327679u}) EXPECT_EQ(pc_vga().memory[a], 0) << a;
    EXPECT_EQ(pc_vga().memory[327680], 0x77);
}

TEST_F(Screen, ModeSets) {
    start(SvgaChip::Everex, 12);
    mode_number = 0x1234;  // not used for the Everex
    set_graphics_mode();
    EXPECT_EQ(pc_video_mode(), 0xFF);

    start(SvgaChip::Paradise, 0);
    // Sets a known mode first, so that the refused mode set below can be seen to leave it
    // unchanged.
    set_bios_mode(0x12);
    mode_number = 0x0061;  // a mode this card's BIOS does not know: the mode stays
    set_graphics_mode();
    EXPECT_EQ(pc_video_mode(), 0x12);
    display_off();
    EXPECT_FALSE(pc_vga().refresh_on);
    display_on();
    EXPECT_TRUE(pc_vga().refresh_on);
}

TEST_F(Screen, WaitingForTheRetraceTakesAFrame) {
    start(SvgaChip::Vesa, 1);
    set_graphics_mode();
    // Lines the clock up with a retrace before timing starts. Without it the first measured wait
    // could be a partial frame, far outside the 100 microsecond tolerance.
    wait_vertical_retrace();
    uint64_t t0 = pc_time_us();
    for (int i = 0; i < 60; ++i) wait_vertical_retrace();
    EXPECT_NEAR(static_cast<double>(pc_time_us() - t0), 1'000'980.0, 100.0);  // 60 frames at 59.94 Hz
}

TEST_F(Screen, FadeEndsAtZeroOrOneAfter33Retraces) {
    start(SvgaChip::Vesa, 1);
    set_graphics_mode();
    ASSERT_TRUE(palette_areas_init());
    uint8_t* palette = data_area(768);
    // Values stay within the DAC's six bits, so the palette reads back exactly. The first
    // component of each colour is 63, the largest value, which gives the fade its full distance to
    // cover.
    for (int i = 0; i < 768; ++i) palette[i] = static_cast<uint8_t>(i % 3 == 0 ? 63 : i % 64);
    palette_load(palette);
    uint8_t* back = data_area(768);
    palette_read_block(0, 256, back);
    EXPECT_EQ(std::memcmp(back, palette, 768), 0);

    wait_vertical_retrace();
    uint64_t t0 = pc_time_us();
    palette_fade_out();
    EXPECT_NEAR(static_cast<double>(pc_time_us() - t0), 33 * 16683.0, 100.0);
    palette_read_block(0, 256, back);
    // Each component ends at its own lowest bit: 63 finishes at 1 and 62 at 0. The fade alone thus
    // does not guarantee black, which is why palette_black is checked separately afterwards.
    for (int i = 0; i < 768; ++i) ASSERT_EQ(back[i], palette[i] % 2) << i;

    palette_black();
    palette_read_block(0, 256, back);
    for (int i = 0; i < 768; ++i) ASSERT_EQ(back[i], 0);
}

}  // namespace
