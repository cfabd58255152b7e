// The player on a Gravis UltraSound: the samples in the card's memory, the system timer at 64 interrupts a tick, and what each tick writes to
// the card's voices (addresses, loop, volume ramps, portamento).
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "music/card.h"
#include "music/gus_out.h"
#include "music/player.h"
#include "music/s3m.h"
#include "music/sequencer.h"
#include "pc/machine.h"
#include "pc/state.h"
#include "startup/dos_calls.h"
#include "startup/memory.h"
#include "startup/state.h"
#include "tests/support/corpus.h"
#include "tests/support/issue_fixture.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/s3m_builder.h"

namespace {

void gus_machine(SoundCard c, uint16_t gus_port, const std::vector<std::string>& environment,
                 const std::string& folder = "/nonexistent-qp67-test") {
    MachineOptions o;
    o.card = c;
    o.gus_port = gus_port;
    o.folder = folder;
    ASSERT_TRUE(start_player_machine(o, environment));
}

uint32_t bios_ticks() { return pc_peek16(0x46C) | (uint32_t{pc_peek16(0x46E)} << 16); }

const GusVoice& gf1(unsigned v) { return g_machine->gus.voices[v]; }
uint32_t sample_of(uint16_t high, uint16_t low) { return ((uint32_t{high} & 0x1FFF) << 16 | low) >> 9; }

// A module file in a folder and the player started on it, as the reader starts it.
struct Started {
    TempDir dir;
    char* name = nullptr;
    void start(const S3mLayout& layout, const std::vector<std::string>& environment = {}) {
        const auto module = build_s3m(layout);
        std::ofstream(dir.file("QP#67_1.S3M"), std::ios::binary)
            .write(reinterpret_cast<const char*>(module.data()), static_cast<std::streamsize>(module.size()));
        gus_machine(SoundCard::Gus, 0x240, environment, dir.path);
        name = reinterpret_cast<char*>(data_area(16));
        std::strcpy(name, "QP#67_1.S3M");
        music_enabled = true;
        start_module(name);
    }
};

TEST(GusLifecycle, StartModulePlaysFromCardMemoryAndStopMusicGivesTheTimerBack) {
    S3mLayout layout;
    layout.instruments = 2;
    layout.sample_length = 2000;
    layout.loop_end = 2000;
    layout.patterns = {{{0, 0, note(4, 0), 1, 64}}};
    layout.orders = {0, 0, 0, 255};
    Started s;
    s.start(layout);
    const uint32_t timer_before = dos_get_vector(0x08);  // the player's
    pc_sound_capture(true);
    for (int round = 0; round < 2; ++round) {
        if (round) start_module(s.name);
        ASSERT_EQ(card.type, kCardGus);
        ASSERT_TRUE(song.playing);
        EXPECT_NE(dos_get_vector(0x08) >> 16, 0u);
        // Both samples, made signed, lie back to back from card address 0.
        for (uint32_t a = 0; a < 4000; a += 97) {
            const uint32_t k = a % 2000;
            EXPECT_EQ(gus_peek(0x240, a), static_cast<uint8_t>(((k * 7) % 64) - 32)) << a;
        }
        std::vector<int16_t> out;
        pc_gus_take(out);  // what the card made while the player started
        out.clear();
        // The timer handler replaces the BIOS's: the tick count stands still while it plays.
        const uint32_t ticks = bios_ticks();
        for (int ms = 0; ms < 500; ++ms) pc_advance(1000);
        EXPECT_EQ(bios_ticks(), ticks);
        ASSERT_TRUE(pc_gus_take(out));
        EXPECT_NEAR(out.size() / 2, 9647u, 2u) << "half a second at 19,293.75 frames a second";
        size_t left = 0, right = 0;
        for (size_t f = out.size() / 4; f < out.size() / 2; ++f) {
            left += std::abs(out[2 * f]) > 500;
            right += std::abs(out[2 * f + 1]) > 500;
        }
        EXPECT_GT(right, out.size() / 8) << "the main voice sounds on the right, round " << round;
        EXPECT_GT(left, out.size() / 8) << "its duplicate on the left";
        stop_music();
        EXPECT_NE(dos_get_vector(0x08), timer_before) << "interrupt 08h is the BIOS's again";
        for (int ms = 0; ms < 200; ++ms) pc_advance(1000);
        EXPECT_GE(bios_ticks(), ticks + 3) << "the tick count runs again";
        out.clear();
        pc_gus_take(out);
        for (int16_t v : out) ASSERT_EQ(v, 0) << "stopped voices are silent";
    }
}

// The timer runs at 64 interrupts a tick with divisor 46,600 div tempo, and the handler reads
// a row every tick at speed 1: the rows a second show the divisor.
TEST(GusLifecycle, TheTickTimerFollowsTheTempo) {
    struct Case {
        uint8_t tempo, command_tempo;
        uint16_t divisor;
    } cases[] = {{125, 0, 372}, {32, 0, 1456}, {255, 0, 182}, {125, 32, 1456}};
    for (const Case& c : cases) {
        EXPECT_EQ(tick_timer_divisor(c.command_tempo ? c.command_tempo : c.tempo), c.divisor);
        S3mLayout layout;
        layout.speed = 1;
        layout.tempo = c.tempo;
        layout.patterns = {{{0, 0, note(4, 0), 1, 64}}};
        if (c.command_tempo) layout.patterns[0][0].command = cmd('T'), layout.patterns[0][0].info = c.command_tempo;
        layout.orders = {0, 0, 0, 0, 0, 0, 0, 0, 255};
        Started s;
        s.start(layout);
        static unsigned rows;
        rows = 0;
        on_row_read = [](int, unsigned, unsigned) { ++rows; };
        for (int ms = 0; ms < 2000; ++ms) pc_advance(1000);
        on_row_read = nullptr;
        const double want = 2.0 * 1193182.0 / (64.0 * c.divisor);
        EXPECT_NEAR(rows, want, 2.0) << "tempo " << int(c.tempo) << " then " << int(c.command_tempo);
        stop_music();
    }
}

// What a note start writes: start, loop start and end from the sample's card address, the loop
// bit, and a ramp up to one below the voice's volume, which the next tick then writes.
TEST(GusVoices, NoteStartsWriteTheSamplesAddresses) {
    struct Case {
        const char* name;
        uint8_t instrument, command, info;
        uint32_t loop_begin, loop_end;
        uint32_t start, loop, end, duplicate_start;
    } cases[] = {
        // 2000-byte samples; instrument 2 lies at card address 2000. The duplicate starts
        // sample end >> 6 bytes on. A one-shot sample's loop start is its last byte. A loop from
        // the first byte ends one past the last, so that the card's jump back is the loop's
        // length.
        {"LoopFromTheFirstByte", 1, 0xFF, 0, 0, 2000, 0, 0, 2000, 31},
        {"LoopBeginBackOneByte", 1, 0xFF, 0, 500, 2000, 0, 499, 1999, 31},
        {"SecondInstrument", 2, 0xFF, 0, 500, 1500, 2000, 2499, 3499, 2023},
        {"OneShot", 1, 0xFF, 0, 0, 0, 0, 1999, 1999, 31},
        {"OffsetKeepsTheLoop", 1, cmd('O'), 4, 500, 2000, 1024, 499, 1999, 1055},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        S3mLayout layout;
        layout.instruments = 2;
        layout.sample_length = 2000;
        layout.loop_begin = c.loop_begin;
        layout.loop_end = c.loop_end;
        layout.global_volume = 32;
        layout.patterns = {{{0, 0, note(4, 0), c.instrument, 64, c.command, c.info}}};
        Started s;
        s.start(layout);
        for (unsigned v = 0; v < 2; ++v) {
            EXPECT_EQ(sample_of(static_cast<uint16_t>(gf1(v).position >> 16), static_cast<uint16_t>(gf1(v).position)),
                      v ? c.duplicate_start : c.start);
            EXPECT_EQ(sample_of(gf1(v).loop_high, gf1(v).loop_low), c.loop);
            EXPECT_EQ(sample_of(gf1(v).end_high, gf1(v).end_low), c.end);
            EXPECT_EQ((gf1(v).control & 0x08) != 0, c.loop_end != 0);
            EXPECT_EQ(gf1(v).control & 3, 0) << "running";
            EXPECT_EQ(gf1(v).pan, v ? 0 : 15);
            // Global volume 32 scales the GF1 volumes by 96/128; the ramp stops at index 63.
            EXPECT_EQ(gf1(v).volume, (0xDF80 * 96) >> 7);
        }
        EXPECT_EQ(gf1(0).frequency, 14317056 / 1712 / 19) << "C-4 at C2SPD 8363";
        for (int ms = 0; ms < 25; ++ms) pc_advance(1000);
        EXPECT_EQ(gf1(0).volume, (0xDFA8 * 96) >> 7) << "the next tick writes volume 64";
        stop_music();
    }
}

// The module's global volume scales every GF1 volume by (global + 64) / 128; a header value
// above 64 counts as 64, so a full voice is written at full volume, not wrapped past 16 bits.
TEST(GusVoices, GlobalVolumeScalesAndStopsAtFull) {
    for (const uint8_t global : {uint8_t{0}, uint8_t{64}, uint8_t{200}}) {
        SCOPED_TRACE(int(global));
        S3mLayout layout;
        layout.sample_length = 2000;
        layout.loop_end = 2000;
        layout.global_volume = global;
        layout.patterns = {{{0, 0, note(4, 0), 1, 64}}};
        Started s;
        s.start(layout);
        for (int ms = 0; ms < 25; ++ms) pc_advance(1000);
        const unsigned g = global > 64 ? 64 : global;
        EXPECT_EQ(gf1(0).volume, (0xDFA8 * (g + 64)) >> 7);
        stop_music();
    }
}

// A portamento note goes on playing the sounding sample and only its frequency slides; a
// plain note restarts the sample.
TEST(GusVoices, PortamentoKeepsTheVoicePlaying) {
    for (const bool portamento : {true, false}) {
        SCOPED_TRACE(portamento ? "G" : "plain note");
        S3mLayout layout;
        layout.sample_length = 60000;
        layout.patterns = {{{0, 0, note(4, 0), 1, 64}, {1, 0, note(5, 0), 0, 0xFF, portamento ? cmd('G') : uint8_t{0xFF},
                                                        portamento ? uint8_t{0x20} : uint8_t{0}}}};
        Started s;
        s.start(layout);
        const uint16_t first_frequency = gf1(0).frequency;
        // Row 1 is read six ticks (about 120 ms) in; look 40 ms later.
        for (int ms = 0; ms < 160; ++ms) pc_advance(1000);
        const uint32_t played = gf1(0).position >> 9;
        if (portamento) {
            EXPECT_GT(played, 1000u) << "not restarted";
            EXPECT_GT(gf1(0).frequency, first_frequency) << "the period slides up towards C-5";
            EXPECT_LT(gf1(0).frequency, 2 * first_frequency - 8);
        } else {
            EXPECT_LT(played, 1000u) << "restarted at row 1";
            EXPECT_NEAR(gf1(0).frequency, 2 * first_frequency, 1);
        }
        stop_music();
    }
}

}  // namespace

namespace {

// Real modules that nobody here wrote play on every card as the reader plays them, with sound
// throughout the first ten seconds.
TEST(RealModules, PlayOnEveryCard) {
    auto files = corpus_files("s3m", 40);
    if (files.empty()) GTEST_SKIP() << "no fetched corpus (scripts/fetch-corpus.sh)";
    for (const auto& f : files) {
        for (SoundCard c : {SoundCard::Sb1, SoundCard::Sb16, SoundCard::Gus}) {
            SCOPED_TRACE(f.name + (c == SoundCard::Gus ? " gus" : c == SoundCard::Sb1 ? " sb1" : " sb16"));
            MachineOptions o;
            o.card = c;
            ASSERT_TRUE(start_player_machine(o, {}));
            player_initialise();
            ASSERT_TRUE(load_module_bytes(f.data.data(), f.data.size()));
            player_start();
            ASSERT_TRUE(song.playing);
            pc_sound_capture(true);
            unsigned sounding_seconds = 0;
            for (int second = 0; second < 10; ++second) {
                for (int ms = 0; ms < 1000; ms += 10) pc_advance(10000);
                size_t loud = 0, total = 0;
                if (c == SoundCard::Gus) {
                    std::vector<int16_t> out;
                    pc_gus_take(out);
                    total = out.size();
                    for (int16_t v : out) loud += std::abs(v) > 256;
                } else {
                    std::vector<uint8_t> out;
                    pc_sound_take(out);
                    total = out.size();
                    for (uint8_t b : out) loud += b < 0x7C || b > 0x84;
                }
                ASSERT_GT(total, 10000u) << "second " << second;
                sounding_seconds += loud > total / 100;
            }
            EXPECT_GE(sounding_seconds, 7u);
            player_stop();
            player_shut_down();
        }
    }
}

}  // namespace
