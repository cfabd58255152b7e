// The DMA controller and the Sound Blaster's playback, driven by the player's output driver:
// the halves alternate, each block plays the programmed length at the programmed rate, and a
// DMA area near a 64 KB page boundary is moved so that no block wraps.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstring>
#include <vector>

#include "music/card.h"
#include "music/sb_out.h"
#include "music/sequencer.h"
#include "pc/machine.h"
#include "pc/state.h"
#include "startup/dos_calls.h"
#include "startup/memory.h"
#include "tests/support/machine_fixture.h"

namespace {

void fresh(SoundCard c) {
    MachineOptions o;
    o.console_to_stdout = false;
    o.card = c;
    o.folder = "/nonexistent-qp67-test";
    start_machine(o);
    data_areas_reset(0x2000);
}

void program_channel(uint8_t ch, uint32_t address, uint16_t count, uint8_t mode) {
    pc_out(0x0A, static_cast<uint8_t>(ch + 4));
    pc_out(0x0C, 0);
    pc_out(0x0B, static_cast<uint8_t>(mode | ch));
    pc_out(static_cast<uint16_t>(2 * ch), static_cast<uint8_t>(address));
    pc_out(static_cast<uint16_t>(2 * ch), static_cast<uint8_t>(address >> 8));
    pc_out(static_cast<uint16_t>(2 * ch + 1), static_cast<uint8_t>(count));
    pc_out(static_cast<uint16_t>(2 * ch + 1), static_cast<uint8_t>(count >> 8));
    const uint16_t page_port[4] = {0x87, 0x83, 0x81, 0x82};
    pc_out(page_port[ch], static_cast<uint8_t>(address >> 16));
    pc_out(0x0A, ch);
}

TEST(Dma, SingleTransferWrapsInsideItsPageAndMasksAtTerminalCount) {
    fresh(SoundCard::Sb16);
    for (uint32_t i = 0; i < 32; ++i) pc_poke(0x1FFF0 + i, static_cast<uint8_t>(i));
    for (uint32_t i = 0; i < 16; ++i) pc_poke(0x10000 + i, static_cast<uint8_t>(0xA0 + i));
    program_channel(1, 0x1FFF0, 31, 0x48);
    // The address and count read back through the flip-flop.
    pc_out(0x0C, 0);
    EXPECT_EQ(pc_in(0x02), 0xF0);
    EXPECT_EQ(pc_in(0x02), 0xFF);
    uint8_t got[40];
    EXPECT_EQ(dma_read_memory(1, got, 40), 32u);
    for (unsigned i = 0; i < 16; ++i) EXPECT_EQ(got[i], i) << i;
    for (unsigned i = 16; i < 32; ++i) EXPECT_EQ(got[i], 0xA0 + i - 16) << "wrapped to the page start " << i;
    EXPECT_EQ(pc_in(0x08) & 0x02, 0x02) << "terminal count of channel 1";
    EXPECT_EQ(pc_in(0x08) & 0x02, 0x00) << "cleared by reading";
    EXPECT_EQ(dma_read_memory(1, got, 1), 0u) << "masked after terminal count";
}

TEST(Dma, AutoInitialiseReloadsAndWriteModeIsNotARead) {
    fresh(SoundCard::Sb16);
    for (uint32_t i = 0; i < 4; ++i) pc_poke(0x3000 + i, static_cast<uint8_t>(i + 1));
    program_channel(3, 0x3000, 3, 0x58);  // read, auto-initialise
    uint8_t got[10];
    ASSERT_EQ(dma_read_memory(3, got, 10), 10u);
    const uint8_t want[10] = {1, 2, 3, 4, 1, 2, 3, 4, 1, 2};
    EXPECT_EQ(std::memcmp(got, want, 10), 0);
    program_channel(0, 0x3000, 3, 0x44);  // write to memory: the DSP's playback cannot use it
    EXPECT_EQ(dma_read_memory(0, got, 1), 0u);
}

struct OutputCase {
    const char* name;
    SoundCard machine_card;
    uint8_t output_mode;
    unsigned block_bytes;  // bytes each block plays
    unsigned byte_us;      // microseconds per byte: 256 - time constant
    bool stereo;
};
// Shown by name in the test log.
void PrintTo(const OutputCase& c, std::ostream* os) { *os << c.name; }

class SbOutputCases : public ::testing::TestWithParam<OutputCase> {};

TEST_P(SbOutputCases, HalvesAlternateAtTheProgrammedLengthAndRate) {
    const OutputCase& c = GetParam();
    fresh(c.machine_card);
    card = PlayerCard{kCardBlaster, 0, 0x220, 5, 1};
    song.output_mode = c.output_mode;
    song.mixing_rate = 22050;
    song.playing = false;
    place_dma_area();
    const uint8_t* first = sb_output.area + (sb_output.block_start - 0x20000) - 512;
    ASSERT_EQ(sb_output.area, pc_ptr(0x2000, 0));
    std::memset(const_cast<uint8_t*>(first), 0x10, 1024);
    std::memset(const_cast<uint8_t*>(first) + 1024, 0x20, 1024);
    const uint8_t mask_before = pc_in(0x21);
    const uint32_t vector_before = dos_get_vector(0x0D);
    pc_sound_capture(true);
    start_output();
    EXPECT_EQ(pc_in(0x21) & 0x20, 0) << "IRQ 5 unmasked";
    EXPECT_EQ(pc_sound_byte_period_us(), c.byte_us);
    for (int ms = 0; ms < 5; ++ms) pc_advance(1000);
    std::vector<uint8_t> out;
    pc_sound_take(out);
    EXPECT_EQ(std::count(out.begin(), out.end(), 0x80), static_cast<std::ptrdiff_t>(out.size()))
        << "ready, and silent until the first block starts";
    start_first_block();
    start_first_block();  // a transfer that runs is not started again
    for (int ms = 0; ms < 200; ++ms) pc_advance(1000);
    out.clear();
    EXPECT_EQ(pc_sound_take(out), c.stereo);
    ASSERT_EQ(out.size(), 200000u / c.byte_us);
    // Runs of 10h and 20h in turn, each one block long: the first block plays the lower half
    // once, and each interrupt starts the half the one before it had to fill.
    std::vector<std::pair<uint8_t, unsigned>> runs;
    for (uint8_t b : out) {
        if (runs.empty() || runs.back().first != b) runs.push_back({b, 0});
        ++runs.back().second;
    }
    ASSERT_GE(runs.size(), 4u);
    for (size_t i = 0; i + 1 < runs.size(); ++i) {
        EXPECT_EQ(runs[i].first, i % 2 ? 0x20 : 0x10) << i;
        EXPECT_EQ(runs[i].second, c.block_bytes) << i;
    }
    EXPECT_EQ(sb_output.interrupts, out.size() / c.block_bytes);
    EXPECT_EQ(runs.back().second, out.size() % c.block_bytes ? out.size() % c.block_bytes : c.block_bytes);
    stop_output();
    for (int ms = 0; ms < 50; ++ms) pc_advance(1000);
    out.clear();
    pc_sound_take(out);
    // The reset ends the cycle: from then on the card plays silence, one byte a byte period.
    EXPECT_NEAR(static_cast<double>(out.size()), 50000.0 / c.byte_us, 2.0);
    EXPECT_EQ(std::count(out.begin(), out.end(), 0x80), static_cast<std::ptrdiff_t>(out.size())) << "the reset ends the cycle";
    EXPECT_EQ(pc_in(0x21), mask_before);
    EXPECT_EQ(dos_get_vector(0x0D), vector_before);
}

INSTANTIATE_TEST_SUITE_P(Cards, SbOutputCases,
                         ::testing::Values(OutputCase{"Sb16Stereo", SoundCard::Sb16, 2, 1020, 23, true},
                                           OutputCase{"Sb16Mono", SoundCard::Sb16, 0, 1023, 46, false},
                                           OutputCase{"Sb1Mono", SoundCard::Sb1, 0, 1023, 46, false},
                                           OutputCase{"Sb2Mono", SoundCard::Sb2, 0, 1023, 46, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SbOutput, AreaNearAPageBoundaryMovesTheBlocksUp) {
    fresh(SoundCard::Sb16);
    data_areas_reset(0x1F90);  // area at 1F900h: B = 1FB00h would run over 20000h
    place_dma_area();
    EXPECT_EQ(sb_output.block_start, 0x20300u);
    EXPECT_LE(sb_output.block_start + 1536, 0x1F900u + kDmaAreaSize);
    for (unsigned i = 0; i < kDmaAreaSize; ++i) ASSERT_EQ(sb_output.area[i], 0x80);
    data_areas_reset(0x2000);
    sb_output = SbOutput{};
    place_dma_area();
    EXPECT_EQ(sb_output.block_start, 0x20200u) << "no boundary: B is the area + 512";
}

}  // namespace

namespace {

unsigned g_timer_interrupts = 0;
void count_timer() {
    ++g_timer_interrupts;
    pc_out(0x20, 0x20);
}

// With the program's handler on interrupt 08h the timer interrupts come at the programmed
// rate and the BIOS tick count and DOS's time of day stand still; with the BIOS's own handler
// back they run on from where they stood.
TEST(Timer, ProgramHandlerGetsTheProgrammedRateAndTheBiosCountStandsStill) {
    fresh(SoundCard::Gus);
    pc_advance(1000000);
    const uint32_t ticks_before = pc_peek16(0x46C);
    Regs r;
    r.ax = 0x2C00;
    pc_int(0x21, r);
    const uint16_t seconds_before = r.dx >> 8;
    const uint32_t bios_vector = dos_get_vector(0x08);
    dos_set_vector(0x08, pc_native_vector(count_timer));
    pc_out(0x43, 0x34);
    pc_out(0x40, 372 & 0xFF);
    pc_out(0x40, 372 >> 8);
    pc_out(0x43, 0x90);
    pc_out(0x42, 0);
    g_timer_interrupts = 0;
    for (int ms = 0; ms < 2000; ++ms) pc_advance(1000);
    EXPECT_NEAR(g_timer_interrupts, 2 * 1193182 / 372, 2);  // 3,207.5 a second
    EXPECT_EQ(pc_peek16(0x46C), ticks_before);
    pc_int(0x21, r = Regs{.ax = 0x2C00});
    EXPECT_EQ(r.dx >> 8, seconds_before + 0u) << "the time of day stands still";
    // The timer back at 65,536 and the BIOS handler back: the count runs on, 2 s later.
    pc_out(0x40, 0);
    pc_out(0x40, 0);
    dos_set_vector(0x08, bios_vector);
    g_timer_interrupts = 0;
    for (int ms = 0; ms < 1000; ++ms) pc_advance(1000);
    EXPECT_EQ(g_timer_interrupts, 0u);
    EXPECT_NEAR(pc_peek16(0x46C), ticks_before + 18, 1);
}

}  // namespace

namespace {

void gus_reg8(uint8_t reg, uint8_t v) {
    pc_out(0x240 + 0x103, reg);
    pc_out(0x240 + 0x105, v);
}
void gus_reg16(uint8_t reg, uint16_t v) {
    pc_out(0x240 + 0x103, reg);
    pc_outw(0x240 + 0x104, v);
}
void gus_pair(uint8_t reg, uint32_t address) {
    gus_reg16(reg, static_cast<uint16_t>(address >> 7));
    gus_reg16(static_cast<uint8_t>(reg + 1), static_cast<uint16_t>((address & 0x7F) << 9));
}

// A voice programmed through the ports plays its sample at the frequency control's rate into
// the side its pan names, loops between loop start and end, and a one-shot voice stops at its
// end, which the voice control register then shows.
TEST(Gf1, VoicesPlayLoopAndStopAtTheProgrammedRate) {
    fresh(SoundCard::Gus);
    gus_reg8(0x4C, 7);
    gus_reg8(0x0E, 0xC0 + 31);  // 32 voices: 19,293.75 frames a second
    for (uint32_t a = 0; a < 200; ++a) {
        gus_reg16(0x43, static_cast<uint16_t>(a));
        gus_reg8(0x44, 0);
        pc_out(0x240 + 0x107, a < 100 ? 64 : static_cast<uint8_t>(-64));
    }
    pc_out(0x240 + 0x102, 0);  // voice 0: loops over 0..100 at one sample a frame, right side
    gus_pair(0x0A, 0);
    gus_pair(0x02, 0);
    gus_pair(0x04, 100);
    gus_reg16(0x01, 1024);
    gus_reg16(0x09, 0xFFF0);
    gus_reg8(0x0C, 15);
    gus_reg8(0x00, 0x08);
    pc_out(0x240 + 0x102, 1);  // voice 1: one shot over 100..200, left side
    gus_pair(0x0A, 100);
    gus_pair(0x04, 200);
    gus_reg16(0x01, 1024);
    gus_reg16(0x09, 0xFFF0);
    gus_reg8(0x0C, 0);
    gus_reg8(0x00, 0x00);
    pc_sound_capture(true);
    pc_advance(1000000);
    std::vector<int16_t> out;
    ASSERT_TRUE(pc_gus_take(out));
    EXPECT_NEAR(out.size() / 2, 19294u, 1u);
    // Voice 1 (left, negative) sounds for its 100 frames, then stops; voice 0 never leaves
    // the positive half of its sample.
    for (size_t f = 0; f < out.size() / 2; ++f) {
        ASSERT_GT(out[2 * f + 1], 8000) << f;
        if (f < 100) ASSERT_LT(out[2 * f], -8000) << f;
        else ASSERT_EQ(out[2 * f], 0) << f;
    }
    pc_out(0x240 + 0x103, 0x80);
    EXPECT_EQ(pc_in(0x240 + 0x105) & 1, 1) << "voice 1 stopped";
    pc_out(0x240 + 0x102, 0);
    pc_out(0x240 + 0x103, 0x80);
    EXPECT_EQ(pc_in(0x240 + 0x105) & 1, 0) << "voice 0 still runs";
}

}  // namespace
