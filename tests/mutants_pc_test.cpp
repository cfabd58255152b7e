// The modelled video cards: each answers only its own extension ports; on another card a read
// of such a port finds nothing there (FFh), as the chipset detection expects of an empty port.
#include <gtest/gtest.h>

#include <cstring>
#include <algorithm>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "pc/loader.h"
#include "pc/machine.h"
#include "pc/pic.h"
#include "pc/render.h"
#include "pc/svga.h"
#include "tests/support/machine_fixture.h"

namespace {

TEST(CardPorts, EachCardAnswersOnlyItsOwnExtensionPorts) {
    struct Port {
        const char* name;
        uint16_t port;
        std::set<SvgaChip> owners;
    };
    const Port ports[] = {
        {"Tseng segment select", kTsengSegmentSelect, {SvgaChip::Et4000, SvgaChip::Et3000}},
        {"Ahead bank high", kAheadBankHigh, {SvgaChip::AheadA}},
        {"Oak bank", kOakBank, {SvgaChip::Oak}},
        {"Primus bank, C&T index", kPrimusBank, {SvgaChip::Primus, SvgaChip::ChipsTech}},
        {"Realtek bank, C&T data", kRealtekBank, {SvgaChip::Realtek, SvgaChip::Avance, SvgaChip::ChipsTech}},
        {"ATI index", kAtiIndex, {SvgaChip::Ati}},
        {"ATI data", kAtiData, {SvgaChip::Ati}},
    };
    std::set<SvgaChip> chips;
    for (const Chipset& row : chipset_table) chips.insert(row.card);
    for (SvgaChip chip : chips) {
        MachineOptions o;
        o.console_to_stdout = false;
        o.svga = chip;
        start_machine(o);
        uint8_t value = 0x21;
        for (const Port& p : ports) {
            pc_out(p.port, value);
            const uint8_t read = pc_in(p.port);
            // The C&T's data register takes a write only in its extended mode: it answers, with
            // what the register holds.
            if (chip == SvgaChip::ChipsTech && p.port == kCtData) EXPECT_NE(read, 0xFF) << p.name;
            else if (p.owners.count(chip)) EXPECT_EQ(read, value) << p.name << " on card " << int(chip);
            else EXPECT_EQ(read, 0xFF) << p.name << " on card " << int(chip);
            value = static_cast<uint8_t>(value + 0x11);
        }
        pc_shutdown();
    }
}

}  // namespace

namespace {

// The BIOS's type-ahead buffer as a DOS program finds it: 16 words at 40:1Eh, the next key to
// read at the head offset (40:1Ah), the next free word at the tail offset (40:1Ch), both
// counted from 40:00h and wrapping from 3Eh back to 1Eh.
std::vector<uint16_t> keys_in_bios_data_area() {
    std::vector<uint16_t> keys;
    unsigned at = pc_peek16(0x41A);
    const unsigned tail = pc_peek16(0x41C);
    for (unsigned n = 0; at != tail && n < 16; ++n) {
        EXPECT_TRUE(at >= 0x1E && at < 0x3E && at % 2 == 0) << "offset " << at;
        keys.push_back(pc_peek16(0x400 + at));
        at = at + 2 == 0x3E ? 0x1E : at + 2;
    }
    return keys;
}

TEST(BiosKeyBuffer, AFullBufferWrappedRoundItsEndLiesInTheBiosDataArea) {
    MachineOptions o;
    o.console_to_stdout = false;
    start_machine(o);
    // Fifteen keys fill it; three read, three more typed: the buffer has wrapped, so its keys lie
    // in every word but the one at the tail, the last word (3Ch) among them.
    std::vector<uint16_t> typed;
    auto type = [&](unsigned n) {
        for (unsigned i = 0; i < n; ++i) {
            const uint8_t c = static_cast<uint8_t>('a' + typed.size());
            ASSERT_TRUE(pc_key_press(c, static_cast<uint8_t>(0x10 + typed.size())));
            typed.push_back(static_cast<uint16_t>((0x10 + typed.size()) << 8 | c));
        }
    };
    type(15);
    EXPECT_FALSE(pc_key_press('z', 0x2C)) << "a sixteenth key has no room";
    EXPECT_EQ(keys_in_bios_data_area(), typed);
    for (unsigned i = 0; i < 3; ++i) {
        Regs r{.ax = 0x0000};
        pc_int(0x16, r);
        EXPECT_EQ(r.ax, typed[i]);
    }
    typed.erase(typed.begin(), typed.begin() + 3);
    type(3);
    EXPECT_EQ(pc_peek16(0x41A), 0x1E + 2 * 3);
    EXPECT_EQ(pc_peek16(0x41C), 0x1E + 2 * 2);
    EXPECT_EQ(keys_in_bios_data_area(), typed);
    EXPECT_EQ(pc_peek16(0x43C), typed[12]) << "the buffer's last word";
    pc_shutdown();
}

// The program segment prefix and the environment as DOS builds them before the program runs,
// read the way a DOS program finds them: the PSP's segment from DOS (function 62h), the
// environment's from the PSP.
TEST(ProgramLoader, BuildsThePspAndTheEnvironmentAsDosLaysThemOut) {
    struct Case {
        std::string tail;
        std::vector<std::string> environment;
    };
    const Case cases[] = {
        {"", {}},
        {" M", {"COMSPEC=C:\\COMMAND.COM", "BLASTER=A220 I5 D1 T6"}},
        {std::string(126, 'x'), {"PATH=C:\\"}},
    };
    std::vector<uint8_t> image(300);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7 + 1);
    for (const auto& c : cases) {
        SCOPED_TRACE("tail of " + std::to_string(c.tail.size()));
        MachineOptions o;
        o.console_to_stdout = false;
        start_machine(o);
        ASSERT_TRUE(pc_load_program(image.data(), static_cast<uint32_t>(image.size()), c.tail, c.environment));
        Regs r{.ax = 0x6200};
        pc_int(0x21, r);
        const uint32_t psp = linear(r.bx, 0);
        EXPECT_EQ(pc_peek(psp), 0xCD);  // INT 20h: a return to offset 0 ends the program
        EXPECT_EQ(pc_peek(psp + 1), 0x20);
        EXPECT_EQ(pc_peek16(psp + 2), 0xA000) << "the segment past the program's memory: 640 KB";
        // The tail: its length at 80h, the characters from 81h, a CR behind them not counted.
        EXPECT_EQ(pc_peek(psp + 0x80), c.tail.size());
        std::string tail;
        for (unsigned i = 0; i < c.tail.size(); ++i) tail += static_cast<char>(pc_peek(psp + 0x81 + i));
        EXPECT_EQ(tail, c.tail);
        EXPECT_EQ(pc_peek(psp + 0x81 + c.tail.size()), 0x0D);
        // The environment: its strings, an empty one, a count of 1 and the program's own path.
        const uint16_t env_segment = pc_peek16(psp + 0x2C);
        ASSERT_NE(env_segment, 0);
        uint32_t at = linear(env_segment, 0);
        auto string_at = [&]() {
            std::string s;
            while (pc_peek(at) != 0 && s.size() < 256) s += static_cast<char>(pc_peek(at++));
            ++at;
            return s;
        };
        for (const auto& var : c.environment) EXPECT_EQ(string_at(), var);
        EXPECT_EQ(string_at(), "");
        EXPECT_EQ(pc_peek16(at), 1);
        at += 2;
        EXPECT_EQ(string_at(), "C:\\QP#67.EXE");
        EXPECT_LE(at, psp) << "the environment ends before the PSP";
        // The load image right behind the PSP's 256 bytes.
        for (size_t i = 0; i < image.size(); ++i) ASSERT_EQ(pc_peek(psp + 0x100 + static_cast<uint32_t>(i)), image[i]) << i;
        pc_shutdown();
    }
}

TEST(ProgramLoader, RefusesATailLongerThanThePspHolds) {
    MachineOptions o;
    o.console_to_stdout = false;
    start_machine(o);
    const uint8_t image[16] = {};
    EXPECT_FALSE(pc_load_program(image, sizeof image, std::string(127, 'x'), {}));
    pc_shutdown();
}

// Writes a GF1 register as a program does: its number to P+103h, then the value (a 16-bit
// one low byte at P+104h first).
void gf1_write(uint16_t reg, uint16_t value, bool wide) {
    const uint16_t p = 0x240;
    pc_out(p + 0x103, static_cast<uint8_t>(reg));
    if (wide) pc_out(p + 0x104, static_cast<uint8_t>(value));
    pc_out(p + 0x105, static_cast<uint8_t>(wide ? value >> 8 : value));
}

// Runs of frames that are silent or not, in order: {silent, length}.
std::vector<std::pair<bool, size_t>> sound_runs(const std::vector<int16_t>& stereo) {
    std::vector<std::pair<bool, size_t>> runs;
    for (size_t f = 0; f + 1 < stereo.size(); f += 2) {
        const bool silent = stereo[f] == 0 && stereo[f + 1] == 0;
        if (runs.empty() || runs.back().first != silent) runs.push_back({silent, 0});
        ++runs.back().second;
    }
    return runs;
}

// A card held in reset between two notes makes nothing for that time: the host hears the
// silence where it fell, between the notes, however many times the card was reset.
TEST(GusReset, TheSilenceOfAResetFallsWhereItWasAmongTheFrames) {
    MachineOptions o;
    o.console_to_stdout = false;
    o.card = SoundCard::Gus;
    start_machine(o);
    // A looped 16-byte sample of level 40h on voice 0, one sample a frame, loud; 14 voices: 44,100
    // frames a second, 441 each 10 ms.
    gf1_write(0x44, 0, false);
    for (uint16_t i = 0; i < 16; ++i) {
        gf1_write(0x43, i, true);
        pc_out(0x240 + 0x107, 0x40);
    }
    gf1_write(0x0E, 0xC0 + 13, false);
    pc_out(0x240 + 0x102, 0);
    gf1_write(0x02, 0, true);  // loop start 0
    gf1_write(0x03, 0, true);
    gf1_write(0x04, 0, true);  // end: sample 16
    gf1_write(0x05, 16 << 9, true);
    gf1_write(0x0A, 0, true);
    gf1_write(0x0B, 0, true);
    gf1_write(0x01, 1024, true);
    gf1_write(0x09, 0xFFF0, true);
    gf1_write(0x0C, 7, false);
    gf1_write(0x00, 0x08, false);  // looping, running
    pc_sound_capture(true);
    const struct {
        bool running;
        unsigned ms;
    } steps[] = {{true, 10}, {false, 20}, {true, 30}, {false, 40}, {true, 10}};
    std::vector<std::pair<bool, size_t>> expected;
    for (const auto& s : steps) {
        gf1_write(0x4C, s.running ? 0x03 : 0x00, false);
        // In pieces, as the machine's clock moves on while the program polls.
        for (unsigned ms = 0; ms < s.ms; ++ms) pc_advance(1000);
        expected.push_back({!s.running, 441 * s.ms / 10});
    }
    std::vector<int16_t> out;
    ASSERT_TRUE(pc_gus_take(out));
    const auto runs = sound_runs(out);
    ASSERT_EQ(runs.size(), expected.size());
    for (size_t i = 0; i < runs.size(); ++i) {
        EXPECT_EQ(runs[i].first, expected[i].first) << "run " << i;
        EXPECT_NEAR(static_cast<double>(runs[i].second), static_cast<double>(expected[i].second), 2.0) << "run " << i;
    }
    pc_shutdown();
}

}  // namespace

namespace {

// A 256-colour mode set by the BIOS starts with the VGA's default colours, as a program reads
// them back from the DAC: the sixteen CGA colours first.
TEST(DefaultPalette, AModeSetLoadsTheSixteenCgaColours) {
    const uint8_t cga[16][3] = {{0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},
                                {42, 21, 0},  {42, 42, 42}, {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
                                {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
    MachineOptions o;
    o.console_to_stdout = false;
    start_machine(o);
    Regs r{.ax = 0x0013};
    pc_int(0x10, r);
    pc_out(0x3C7, 0);
    for (unsigned c = 0; c < 16; ++c) {
        for (unsigned k = 0; k < 3; ++k) EXPECT_EQ(pc_in(0x3C9), cga[c][k]) << "colour " << c << " component " << k;
    }
    pc_shutdown();
}

}  // namespace

namespace {

// The 8259 pair: an interrupt on a slave's line is in service at the slave and, through the
// cascade on IRQ 2, at the master; a handler must end it at both. Until it does, the slave holds
// off its line and those below it there, and the master holds off the cascade and its lines
// below IRQ 2. A line above (IRQ 1; IRQ 9 on the slave) still comes through.
unsigned g_served[16];
bool g_end_master = false, g_end_slave = false;
template <unsigned Irq>
void count_and_end() {
    ++g_served[Irq];
    if (Irq < 8) {
        pc_out(kPic1Command, kPicEndOfInterrupt);
        return;
    }
    if (g_end_slave) pc_out(kPic2Command, kPicEndOfInterrupt);
    if (g_end_master) pc_out(kPic1Command, kPicEndOfInterrupt);
}

TEST(InterruptControllers, ASlavesLineMustBeEndedAtBothControllers) {
    struct Case {
        const char* ends;
        bool master, slave;
        // Served after the first IRQ 10, when IRQ 10, 9, 5 and 1 are raised again.
        bool irq10, irq9, irq5, irq1;
    } cases[] = {
        {"both", true, true, true, true, true, true},
        {"the slave only", false, true, false, false, false, true},
        {"the master only", true, false, false, true, true, true},
        {"neither", false, false, false, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "IRQ 10 ended at " << c.ends);
        MachineOptions o;
        o.console_to_stdout = false;
        o.card = SoundCard::None;
        start_machine(o);
        std::fill(std::begin(g_served), std::end(g_served), 0u);
        g_end_master = c.master;
        g_end_slave = c.slave;
        auto hook = [](unsigned irq, void (*handler)()) {
            const uint32_t far = pc_native_vector(handler);
            const unsigned vector = irq < 8 ? 8 + irq : 0x70 + irq - 8;
            pc_poke16(vector * 4, static_cast<uint16_t>(far));
            pc_poke16(vector * 4 + 2, static_cast<uint16_t>(far >> 16));
        };
        hook(1, count_and_end<1>);
        hook(5, count_and_end<5>);
        hook(9, count_and_end<9>);
        hook(10, count_and_end<10>);
        pc_out(kPic1Data, static_cast<uint8_t>(pc_in(kPic1Data) & ~0x26));  // IRQ 1, 2 (the cascade) and 5 open
        pc_out(kPic2Data, static_cast<uint8_t>(pc_in(kPic2Data) & ~0x06));  // IRQ 9 and 10 open
        pc_raise_irq(10);
        ASSERT_EQ(g_served[10], 1u) << "the first interrupt comes whatever its handler does";
        for (unsigned irq : {10u, 9u, 5u, 1u}) pc_raise_irq(irq);
        EXPECT_EQ(g_served[10], c.irq10 ? 2u : 1u);
        EXPECT_EQ(g_served[9], c.irq9 ? 1u : 0u);
        EXPECT_EQ(g_served[5], c.irq5 ? 1u : 0u);
        EXPECT_EQ(g_served[1], 1u);
        // Ending what is left in service, one line at a time at each controller, lets the lines
        // held off through, and their handlers now end them.
        g_end_master = g_end_slave = true;
        for (int i = 0; i < 3; ++i) pc_out(kPic2Command, kPicEndOfInterrupt), pc_out(kPic1Command, kPicEndOfInterrupt);
        EXPECT_EQ(g_served[10], 2u);
        EXPECT_EQ(g_served[9], 1u);
        EXPECT_EQ(g_served[5], 1u);
        EXPECT_EQ(pc_in(kPic1Command) | pc_in(kPic2Command), 0) << "nothing left in service";
        pc_shutdown();
    }
}

// The Sound Blaster's DSP asked for its version (E1h) answers two bytes, major then minor, and
// raises no interrupt: only command F2h does. A program that tests the card's line with F2h
// would otherwise count one interrupt too many, or take a version query for a working line.
TEST(SbDsp, TheVersionAnswersWithoutAnInterruptAndF2hRaisesOne) {
    MachineOptions o;
    o.console_to_stdout = false;
    o.card = SoundCard::Sb16;
    o.sb_port = 0x220;
    o.sb_irq = 5;
    start_machine(o);
    std::fill(std::begin(g_served), std::end(g_served), 0u);
    const uint32_t far = pc_native_vector(count_and_end<5>);
    pc_poke16((8 + 5) * 4, static_cast<uint16_t>(far));
    pc_poke16((8 + 5) * 4 + 2, static_cast<uint16_t>(far >> 16));
    pc_out(kPic1Data, static_cast<uint8_t>(pc_in(kPic1Data) & ~0x20));
    pc_out(0x226, 1);
    pc_out(0x226, 0);
    ASSERT_EQ(pc_in(0x22E) & 0x80, 0x80);
    ASSERT_EQ(pc_in(0x22A), 0xAA);
    pc_out(0x22C, 0xE1);
    ASSERT_EQ(pc_in(0x22E) & 0x80, 0x80) << "the version is there to read";
    EXPECT_EQ(pc_in(0x22A), 4) << "an SB16's DSP is version 4";
    EXPECT_EQ(pc_in(0x22E) & 0x80, 0x80) << "its minor number follows";
    pc_in(0x22A);
    EXPECT_EQ(pc_in(0x22E) & 0x80, 0) << "two bytes, no more";
    pc_advance(1000);
    EXPECT_EQ(g_served[5], 0u) << "the version query raised an interrupt";
    pc_out(0x22C, 0xF2);
    pc_advance(1000);
    EXPECT_EQ(g_served[5], 1u);
    pc_shutdown();
}

// The teletype's backspace (int 10h AH 0Eh, AL 08h) moves the cursor one column left on its row
// and stops at column 0; it rubs nothing out.
TEST(BiosTeletype, BackspaceMovesOneLeftAndStopsAtTheRowsStart) {
    MachineOptions o;
    o.console_to_stdout = false;
    start_machine(o);
    for (unsigned col : {0u, 1u, 40u, 79u}) {
        SCOPED_TRACE(testing::Message() << "from column " << col);
        Regs r;
        r.ax = 0x0200;
        r.dx = static_cast<uint16_t>(5 << 8 | col);
        pc_int(0x10, r);
        pc_poke(0xB8000 + 2 * (5 * 80 + col), 'Q');
        if (col > 0) pc_poke(0xB8000 + 2 * (5 * 80 + col - 1), 'P');
        r = Regs{};
        r.ax = 0x0E08;
        pc_int(0x10, r);
        const unsigned want = col > 0 ? col - 1 : 0;
        EXPECT_EQ(pc_peek(0x450), want) << "column in the BIOS data area";
        EXPECT_EQ(pc_peek(0x451), 5) << "row in the BIOS data area";
        r = Regs{};
        r.ax = 0x0300;
        pc_int(0x10, r);
        EXPECT_EQ(r.dx, 5 << 8 | want) << "AH 03h";
        EXPECT_EQ(pc_peek(0xB8000 + 2 * (5 * 80 + col)), 'Q');
        if (col > 0) {
            EXPECT_EQ(pc_peek(0xB8000 + 2 * (5 * 80 + col - 1)), 'P');
        }
    }
    pc_shutdown();
}

// In mode 12h a character for a column past the row's end (80 or more) has no cell on the
// screen: write string (AH 13h) and the teletype put there draw nothing, neither on that row
// nor on the row below; a character at column 79 is drawn in the row's last cell.
TEST(BiosMode12h, ACharacterPastTheRowsEndDrawsNothing) {
    MachineOptions o;
    o.console_to_stdout = false;
    start_machine(o);
    Regs r;
    r.ax = 0x0012;
    pc_int(0x10, r);
    const auto frame = [] {
        Frame f;
        render_frame(pc_vga(), pc_text_memory(), 0, 0, false, f);
        return f.pixels;
    };
    const auto write_string = [](unsigned row, unsigned col, const char* text) {
        std::memcpy(pc_ptr(0x2000, 0, 16), text, std::strlen(text));
        Regs w;
        w.ax = 0x1300;
        w.bx = 0x000F;  // white
        w.cx = static_cast<uint16_t>(std::strlen(text));
        w.dx = static_cast<uint16_t>(row << 8 | col);
        w.es = 0x2000;
        w.bp = 0;
        pc_int(0x10, w);
    };
    const std::vector<uint32_t> blank = frame();
    for (unsigned col : {80u, 85u, 255u}) {
        SCOPED_TRACE(testing::Message() << "column " << col);
        write_string(5, col, "\xDB\xDB");  // full blocks: every pixel of the cell lit
        EXPECT_TRUE(frame() == blank) << "write string";
        r = Regs{};
        r.ax = 0x0200;
        r.dx = static_cast<uint16_t>(5 << 8 | col);
        pc_int(0x10, r);
        r = Regs{};
        r.ax = 0x0EDB;
        r.bx = 0x000F;
        pc_int(0x10, r);
        EXPECT_TRUE(frame() == blank) << "teletype";
    }
    write_string(5, 79, "\xDB");
    const std::vector<uint32_t> drawn = frame();
    unsigned lit = 0;
    for (unsigned y = 0; y < 480; ++y)
        for (unsigned x = 0; x < 640; ++x) {
            const bool in_cell = y >= 5 * 16 && y < 6 * 16 && x >= 79 * 8;
            if (drawn[y * 640 + x] != blank[y * 640 + x]) {
                EXPECT_TRUE(in_cell) << x << "," << y;
                ++lit;
            }
        }
    EXPECT_EQ(lit, 8u * 16u) << "the last cell of the row, whole";
    pc_shutdown();
}

}  // namespace
