// The Sound Blaster's interrupt probe leaves the interrupt controller as it found it: each test
// interrupt is ended, so that the line can interrupt again once the player runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "music/card.h"
#include "music/card_detect.h"
#include "music/gus_out.h"
#include "music/player.h"
#include "music/s3m.h"
#include "music/sb_mix.h"
#include "music/sb_out.h"
#include "music/sequencer.h"
#include "pc/machine.h"
#include "pc/state.h"
#include "startup/memory.h"
#include "startup/state.h"
#include "tests/support/card_play.h"
#include "tests/support/corpus.h"
#include "tests/support/issue_fixture.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/s3m_builder.h"
#include "tests/support/tick_table.h"

namespace {

TEST(CardProbe, EveryTestInterruptIsEnded) {
    struct Case {
        SoundCard card;
        uint16_t port;
        uint8_t irq, dma;
    } cases[] = {
        {SoundCard::SbPro, 0x210, 10, 3}, {SoundCard::Sb16, 0x220, 5, 1},
        {SoundCard::Sb2, 0x230, 7, 3},    {SoundCard::Sb1, 0x220, 2, 0},
        // Without a mixer the line is found by the probe: IRQ 10 is tested last, at both controllers.
        {SoundCard::Sb2, 0x220, 10, 3},
    };
    for (const Case& c : cases) {
        MachineOptions o;
        o.card = c.card;
        o.sb_port = c.port;
        o.sb_irq = c.irq;
        o.sb_dma = c.dma;
        o.folder = "/nonexistent-qp67-test";
        ASSERT_TRUE(start_player_machine(o, {}));
        detect_card();
        EXPECT_EQ(card.type, kCardBlaster) << int(c.irq);
        EXPECT_EQ(card.sb_irq, c.irq);
        EXPECT_EQ(g_machine->pic.in_service, 0) << "IRQ " << int(c.irq) << " left in service";
        pc_shutdown();
    }
}

// A Sound Blaster plays a whole module, block after block, on a line of either interrupt
// controller: each end-of-block interrupt is ended at the controllers it came through, so the
// next block's interrupt comes too. Half a second of a looped noise sample is heard exactly as
// the mixer makes it, to the end. A card without a mixer has its line found by the probes,
// whose test interrupts must leave the line free for the player's.
TEST(SbPlayback, EveryBlockSoundsOnEitherControllersLines) {
    TempDir dir;
    S3mLayout layout;
    layout.sample_length = 30000;
    layout.loop_begin = 0;
    layout.loop_end = 30000;
    layout.sample_data = random_bytes(30000, 10);
    layout.patterns = {{{0, 0, note(5, 0), 1, 64}}};
    const auto module = build_s3m(layout);
    std::ofstream(dir.file("QP#67_1.S3M"), std::ios::binary)
        .write(reinterpret_cast<const char*>(module.data()), static_cast<std::streamsize>(module.size()));
    struct Case {
        SoundCard card;
        uint8_t irq, dma;
        const char* blaster;  // nullptr: found by probing
    } cases[] = {
        {SoundCard::Sb16, 5, 1, "BLASTER=A220 I5 D1 T6"},   {SoundCard::Sb16, 10, 1, "BLASTER=A220 I10 D1 T6"},
        {SoundCard::Sb16, 11, 1, "BLASTER=A220 I11 D1 T6"}, {SoundCard::Sb16, 15, 3, "BLASTER=A220 I15 D3 T6"},
        {SoundCard::Sb1, 10, 3, "BLASTER=A220 I10 D3 T1"},  {SoundCard::Sb2, 10, 3, nullptr},
        {SoundCard::Sb1, 7, 1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "card " << int(c.card) << " on IRQ " << int(c.irq)
                                        << (c.blaster ? " from BLASTER" : " by probing"));
        MachineOptions o;
        o.card = c.card;
        o.sb_irq = c.irq;
        o.sb_dma = c.dma;
        o.folder = dir.path;
        o.console_to_stdout = false;
        std::vector<std::string> environment;
        if (c.blaster) environment.push_back(c.blaster);
        ASSERT_TRUE(start_player_machine(o, environment));
        char* name = reinterpret_cast<char*>(data_area(16));
        std::strcpy(name, "QP#67_1.S3M");
        music_enabled = true;
        start_module(name);
        EXPECT_EQ(pc_console_text().find("Sorry"), std::string::npos) << pc_console_text();
        ASSERT_TRUE(song.playing);
        EXPECT_EQ(card.sb_irq, c.irq);
        pc_sound_capture(true);
        std::vector<uint8_t> heard;
        for (int ms = 0; ms < 500; ++ms) pc_advance(1000);
        pc_sound_take(heard);
        const unsigned interrupts = sb_output.interrupts;
        stop_music();
        music_enabled = false;
        const unsigned played = song.output_mode != 0 ? 1020 : 1023;
        EXPECT_GE(interrupts, 8u) << "blocks ended in half a second";
        ASSERT_GT(heard.size(), 8u * played);
        // The last tenth of a second still sounds: no block was left waiting for its interrupt.
        EXPECT_GT(std::count_if(heard.end() - static_cast<long>(heard.size() / 5), heard.end(),
                                [](uint8_t b) { return b < 0x70 || b > 0x90; }),
                  static_cast<long>(heard.size() / 50));
        const std::vector<uint8_t> made = mixer_bytes(module, heard.size());
        EXPECT_TRUE(heard == made) << "first difference at byte "
                                   << std::mismatch(heard.begin(), heard.end(), made.begin()).first - heard.begin()
                                   << " of " << heard.size();
        pc_shutdown();
    }
}

}  // namespace

namespace {

// The subcommands of S that set a waveform, a finetune or a glissando leave the voice's pan as
// it was, in stereo too, where S8x pans.
TEST(SCommands, OnlyS8PansTheVoice) {
    auto pan_line = [](uint8_t info, bool with) {
        TickCase c{"pan", {cell(0, kC4, 32), cell(1, kNoNote, kNoVolume, with ? 'S' : 0, with ? info : 0)}, "pan\npan\n"};
        c.mode = 2;
        return tick_trace(c);
    };
    for (uint8_t info : {0x13, 0x21, 0x32, 0x43, 0x87}) {
        const bool pans = (info >> 4) == 8;
        EXPECT_EQ(pan_line(info, true) == pan_line(info, false), !pans) << std::hex << int(info) << "\n" << pan_line(info, true);
    }
}

}  // namespace

namespace {

// A pattern cut off by the module's end stops where the bytes stop: the cells of the rows it
// does not reach stay empty. When the reader switches modules the second one lies in the storage
// the first one held, so whatever is read past its end would be the first module's bytes: here
// a cell on channel 1 and the end of the row, which must not turn up in the cut pattern.
TEST(ModuleLoading, APatternCutOffAtTheModulesEndEndsThere) {
    S3mLayout s;
    s.instruments = 0;  // nothing after the pattern: it is the module's last bytes
    s.patterns = {{{0, 0, note(4, 0), 1}, {0, 2, note(4, 2), 1}, {1, 0, note(5, 0), 1}}};
    std::vector<uint8_t> cut = build_s3m(s);
    const size_t pattern = static_cast<size_t>(cut[s3m::kHeaderSize + s.orders.size()] | cut[s3m::kHeaderSize + s.orders.size() + 1] << 8) * 16;
    ASSERT_EQ(cut[pattern + 2], 0x20) << "row 0 begins with channel 0's note";
    cut.resize(pattern + 2 + 3);  // channel 0's note of row 0, and nothing more
    std::vector<uint8_t> first(cut.size() + 64, 0);
    const uint8_t stale[] = {0x21, note(6, 0), 1, 0x00, 0x20, note(6, 5), 1, 0x00};
    std::copy(std::begin(stale), std::end(stale), first.begin() + static_cast<long>(cut.size()));
    module_reset();
    ASSERT_TRUE(load_module_bytes(first.data(), first.size()));
    ASSERT_TRUE(load_module_bytes(cut.data(), cut.size()));
    unpack_pattern(0);
    EXPECT_EQ(cell(0, 0)[0], note(4, 0));
    EXPECT_EQ(cell(0, 0)[1], 1);
    for (unsigned channel = 0; channel < kRowBufferChannels; ++channel) {
        for (unsigned row = 0; row < kRows; ++row) {
            if (channel == 0 && row == 0) continue;
            for (unsigned k = 0; k < kCellBytes; ++k)
                EXPECT_EQ(cell(channel, row)[k], 0xFF) << "channel " << channel << " row " << row << " byte " << k;
        }
    }
    module_reset();
}

}  // namespace

namespace {

// The note column: an octave of 0 to 9 and a semitone of 0 to 11 start a note; any value from
// 9Ch (octave 9, semitone 12) up, the format's note-off among them, stops the voice.
TEST(NoteColumn, ValuesFrom9CUpStopTheVoice) {
    std::vector<TickCase> cases;
    for (uint8_t value : {uint8_t{0x9B}, uint8_t{0x9C}, uint8_t{0xC0}, uint8_t{kNoteOff}}) {
        const bool plays = value < 0x9C;
        cases.push_back({plays ? "9Bh (B-9) starts a note" : "stops the voice",
                         {cell(0, kC4, 40), cell(1, value, kNoVolume)},
                         plays ? "pos 0 10\npos 0 10\n" : "pos 0 10\npos -1 -1\n",
                         2, 0, 10});
    }
    check_tick_cases(cases);
}

}  // namespace

namespace {

// The UltraSound's set-up, port by port, as the card needs it: reset held and let go with two
// short delays (seven reads of port 300h) after each, DMA, timer and sampling off, 32 voices,
// pending interrupts read away, every voice and its ramp stopped, the pending interrupts read
// again, the card running with its DAC and interrupts on, then each voice's ramp rate and a
// volume of 0. A register is chosen at P+103h; a byte goes to P+105h, a word to P+104h, and a
// read comes from P+105h.
TEST(GusSetUp, WritesTheCardsRegistersInTheOrderItNeeds) {
    const uint16_t p = 0x240;
    MachineOptions o;
    o.card = SoundCard::Gus;
    o.gus_port = p;
    ASSERT_TRUE(start_player_machine(o, {}));
    struct Step {
        PortAccess::Kind kind;
        uint16_t port;
        int value;  // -1: a read, whatever it finds
    };
    std::vector<Step> want;
    auto byte = [&](uint8_t reg, uint8_t v) { want.push_back({PortAccess::Out, uint16_t(p + 0x103), reg}), want.push_back({PortAccess::Out, uint16_t(p + 0x105), v}); };
    auto word = [&](uint8_t reg, uint16_t v) { want.push_back({PortAccess::Out, uint16_t(p + 0x103), reg}), want.push_back({PortAccess::OutWord, uint16_t(p + 0x104), v}); };
    auto read = [&](uint8_t reg) { want.push_back({PortAccess::Out, uint16_t(p + 0x103), reg}), want.push_back({PortAccess::In, uint16_t(p + 0x105), -1}); };
    auto delays = [&] { for (int i = 0; i < 14; ++i) want.push_back({PortAccess::In, 0x300, -1}); };
    auto voice = [&](uint8_t v) { want.push_back({PortAccess::Out, uint16_t(p + 0x102), v}); };
    byte(0x4C, 0), delays(), byte(0x4C, 1), delays();
    byte(0x41, 0), byte(0x45, 0), byte(0x49, 0);
    byte(0x0E, 0xC0 + 31);
    want.push_back({PortAccess::In, uint16_t(p + 6), -1});
    read(0x41), read(0x49), read(0x8F);
    for (uint8_t v = 0; v < 32; ++v) voice(v), byte(0x00, 3), byte(0x0D, 3);
    read(0x41), read(0x49), read(0x8F);
    byte(0x4C, 7);
    for (uint8_t v = 0; v < 32; ++v) voice(v), byte(0x06, 0x3F), word(0x09, 0);

    pc_port_trace(true);
    gus_initialise_card(p);
    const std::vector<PortAccess> made = pc_port_log();
    pc_port_trace(false);
    ASSERT_EQ(made.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE("access " + std::to_string(i));
        EXPECT_EQ(made[i].kind, want[i].kind);
        EXPECT_EQ(made[i].port, want[i].port);
        if (want[i].value >= 0) {
            EXPECT_EQ(made[i].value, want[i].value);
        }
        if (made[i].port != want[i].port) break;
    }
    pc_shutdown();
}

}  // namespace
