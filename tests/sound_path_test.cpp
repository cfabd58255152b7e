// The sound on its way out of the player, as a listener gets it: samples played to their
// length, the Sound Blaster's mixer at its level to the byte, the UltraSound's volume ramps at
// note ends and starts, and a tone portamento that leaves the sounding sample alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "pc/machine.h"
#include "pc/state.h"
#include "tests/support/card_play.h"
#include "tests/support/s3m_builder.h"

namespace {

// A sample flagged as looping whose loop begins at or past its end plays once, as a sample
// without a loop, to its whole length: 4,096 bytes at C-4 (8,363 Hz) are 490 ms. Cut at the
// loop's end (3,000 bytes), it would stop after 359 ms.
TEST(SampleLoop, ABeginNotBelowItsEndPlaysTheWholeSampleOnEveryCard) {
    struct Case {
        const char* name;
        uint32_t begin, end;
    } cases[] = {{"BeginAtTheEnd", 3000, 3000}, {"BeginPastTheEnd", 3500, 3000}};
    S3mLayout plain;
    plain.channels = 1;
    plain.sample_length = 4096;
    plain.patterns = {{{0, 0, note(4, 0), 1, 64}}};
    for (SoundCard c : kCards) {
        const Played once = play(c, plain, 800);
        const double sound_ms = last_sound_ms(once) - first_sound_ms(once);
        SCOPED_TRACE(card_name(c));
        // The cards' clocks run up to 1.5 % off the module's time (docs/PLAYER.md).
        EXPECT_NEAR(sound_ms, 4096 / 8.363, 10) << "the plain one-shot plays its length";
        for (const Case& k : cases) {
            SCOPED_TRACE(k.name);
            S3mLayout looped = plain;
            looped.loop_begin = k.begin;
            looped.loop_end = k.end;
            const Played p = play(c, looped, 800);
            EXPECT_NEAR(last_sound_ms(p) - first_sound_ms(p), sound_ms, 1);
            EXPECT_EQ(p.samples, once.samples) << "differs from " << first_difference_ms(p, once) << " ms on";
        }
    }
}

}  // namespace

namespace {

// The Sound Blaster's mixer at its level, to the byte: one looped sample of one constant value
// at one volume gives, on each side, the output table's byte for the sum of the voices' words.
// Worked out by hand from the mixer's rules (the module's master volume is 48, its global
// volume 64):
//
//   y = V(v, s) = ((s * v) >> 6) + 128 - 2v; in stereo a channel's main voice (pan 15) gives
//   the right word y and the left 128, its duplicate (pan 0) the left y and the right 128; a
//   silent voice gives 128 to each word.
//   A = 48 + D (D = 2 x the duplicate voices: 2 for one channel, 4 for two; 0 in mono);
//   stereo: A = (A * 11) >> 3; A = (A * 64) >> 6; A = (A * K(N)) >> 4, K(1) = 2, K(2) = 4,
//   K(4) = 10; W = (N * 4096) div A; lo = (N * 256 - W) >> 1; byte = ((word - lo) * 256) div W.
//
//   Stereo, one channel (N 2):  A = 50 -> 68 -> 68 -> 17; W = 8192 div 17 = 481; lo = 15.
//     s 192 v 64: y 192, word 320, 305 * 256 = 78,080 div 481 = 162
//     s 192 v 32: y 96 + 64 = 160, word 288, 273 * 256 = 69,888 div 481 = 145
//     s 0 v 64: word 128, 113 * 256 = 28,928 div 481 = 60
//     s 255 v 64: word 383, 368 * 256 = 94,208 div 481 = 195
//     silence: word 256, 241 * 256 = 61,696 div 481 = 128
//   Stereo, two channels, the second silent (N 4): A = 52 -> 71 -> 71 -> 44; W = 16384 div 44 =
//     372; lo = (1024 - 372) >> 1 = 326.
//     s 192 v 64: word 192 + 3 * 128 = 576, 250 * 256 = 64,000 div 372 = 172
//     silence: word 512, 186 * 256 = 47,616 div 372 = 128
//   Mono, one channel (N 1): A = 48 -> 48 -> 6; W = 4096 div 6 = 682; lo = (256 - 682) >> 1 = -213.
//     s 192 v 64: 405 * 256 = 103,680 div 682 = 152
//     s 192 v 32: 373 * 256 = 95,488 div 682 = 140
//     s 0 v 64: 213 * 256 = 54,528 div 682 = 79
//     s 255 v 64: 468 * 256 = 119,808 div 682 = 175
//     silence: 341 * 256 = 87,296 div 682 = 128
//
// A stereo mixer 3.3 dB too loud (A doubled where it should grow by 11/8) gives 178 for the
// first case.
TEST(SbLevel, AKnownSampleAtAKnownVolumeGivesTheOutputTablesBytes) {
    struct Case {
        SoundCard card;
        unsigned channels;
        uint8_t sample, volume;
        int sounding, silent;
    } cases[] = {
        {SoundCard::SbPro, 1, 192, 64, 162, 128}, {SoundCard::Sb16, 1, 192, 64, 162, 128},
        {SoundCard::Sb16, 1, 192, 32, 145, 128},  {SoundCard::Sb16, 1, 0, 64, 60, 128},
        {SoundCard::Sb16, 1, 255, 64, 195, 128},  {SoundCard::Sb16, 2, 192, 64, 172, 128},
        {SoundCard::Sb1, 1, 192, 64, 152, 128},   {SoundCard::Sb1, 1, 192, 32, 140, 128},
        {SoundCard::Sb1, 1, 0, 64, 79, 128},      {SoundCard::Sb1, 1, 255, 64, 175, 128},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << card_name(k.card) << ", " << k.channels << " channels, sample " << int(k.sample)
                                        << " at volume " << int(k.volume));
        S3mLayout layout;
        layout.master_volume = 0x80 | 48;
        layout.channels = k.channels;
        layout.sample_length = 2000;
        layout.loop_end = 2000;
        layout.sample_data.assign(2000, k.sample);
        layout.patterns = {{{1, 0, note(4, 0), 1, k.volume}}};  // row 1: 120 ms in
        const Played p = play(k.card, layout, 400);
        ASSERT_GT(p.samples.size(), static_cast<size_t>(390 * p.per_ms));
        // Both sides alike: a stereo pair's two bytes, or the mono card's one.
        for (size_t i = 0; i < static_cast<size_t>(100 * p.per_ms); ++i) ASSERT_EQ(p.samples[i], k.silent) << i / p.per_ms << " ms";
        for (size_t i = static_cast<size_t>(150 * p.per_ms); i < p.samples.size(); ++i)
            ASSERT_EQ(p.samples[i], k.sounding) << i / p.per_ms << " ms";
    }
}

}  // namespace

namespace {

// The gain of a 16-bit GF1 volume, from the register's format: a 4-bit exponent (bits 15..12)
// and an 8-bit mantissa (bits 11..4), (1 + m / 256) x 2^(e - 15); about 1 at FFF0h.
double gf1_gain(uint16_t volume) { return (1 + ((volume >> 4) & 0xFF) / 256.0) * std::ldexp(1.0, (volume >> 12) - 15); }

// What the player wrote to the UltraSound while a module played, from the first millisecond
// on (the writes of the stop at the end are not kept).
std::vector<Gus::Write> gus_writes;
void keep_gus_writes() {
    Gus& gus = g_machine->gus;
    gus.trace = true;
    gus_writes.insert(gus_writes.end(), gus.writes.begin(), gus.writes.end());
    gus.writes.clear();
}

// The UltraSound's volume ramps: at every note's end (a note-off, a note cut, a new note on a
// sounding voice) the player walks the voice's volume down the GF1 table to its foot before it
// stops the voice, and at a note's start it starts the voice at the foot and walks up. The card
// jumps to any volume written at once, so a voice that stops or starts at full volume, or whose
// volume jumps while it runs, clicks. No write may move a running voice's gain by more than
// 1/32 of the card's full gain (the ramp's largest step, index 0 to 1 of the table, is 0.023),
// and a voice may stop or start only at a gain below that. The module's volumes change only at
// note starts, so every change of a running voice is a ramp's.
TEST(GusRamps, NoStepLargerThanTheRampAtNoteEndsAndStarts) {
    const uint8_t cut = 0xFE;
    S3mLayout layout;
    layout.channels = 2;
    layout.sample_length = 20000;
    layout.loop_end = 20000;
    layout.patterns = {{
        {1, 0, note(4, 0), 1, 64},  {3, 0, cut},                              // a note-off
        {4, 0, note(4, 0), 1, 64},  {6, 0, note(4, 7), 1, 40},                // a new note on a sounding one
        {8, 0, 0xFF, 0, 0xFF, cmd('S'), 0xC2},                                // a note cut two ticks in
        {10, 0, note(5, 0), 1, 64}, {12, 0, note(4, 0), 1, 64},
        {1, 1, note(3, 0), 1, 50},  {5, 1, note(3, 5), 1, 64}, {9, 1, cut}, {11, 1, note(3, 0), 1, 30},
    }};
    gus_writes.clear();
    play(SoundCard::Gus, layout, 1700, keep_gus_writes);  // 14 rows of 120 ms
    g_machine->gus.trace = false;
    g_machine->gus.writes.clear();
    struct VoiceSeen {
        uint16_t volume = 0;
        unsigned stops = 0, starts = 0, ramp_writes = 0;
    } seen[32];
    const double most = 1.0 / 32;
    for (const Gus::Write& w : gus_writes) {
        VoiceSeen& v = seen[w.voice];
        const bool running = (w.control & 3) == 0;
        if (w.reg == 0x09) {  // volume
            if (running) {
                EXPECT_LE(std::abs(gf1_gain(w.value) - gf1_gain(v.volume)), most)
                    << "voice " << int(w.voice) << ": from " << std::hex << v.volume << " to " << w.value;
                v.ramp_writes += w.value != v.volume;
            }
            v.volume = w.value;
        } else if (w.reg == 0x00) {  // voice control
            const bool runs = (w.value & 3) == 0;
            if (running && !runs) {
                ++v.stops;
                EXPECT_LE(gf1_gain(v.volume), most) << "voice " << int(w.voice) << " stopped at " << std::hex << v.volume;
            } else if (!running && runs) {
                ++v.starts;
                EXPECT_LE(gf1_gain(v.volume), most) << "voice " << int(w.voice) << " started at " << std::hex << v.volume;
            }
        }
    }
    // Channel 0's voices (0 and its duplicate 1) start 5 notes and end 4 (rows 3, 6, 8, 12);
    // channel 1's (2 and 3) start 3 and end 2 (rows 5 and 9).
    for (unsigned v = 0; v < 4; ++v) {
        SCOPED_TRACE(v);
        EXPECT_EQ(seen[v].starts, v < 2 ? 5u : 3u);
        EXPECT_EQ(seen[v].stops, v < 2 ? 4u : 2u);
        EXPECT_GT(seen[v].ramp_writes, 64u * seen[v].stops);
    }
}

}  // namespace

namespace {

// A tone portamento's note goes on playing the sounding sample on both sides, on every card: a
// G to the note that is playing, on a smooth sine, makes no step in either side's wave larger
// than the wave's own steps. (The duplicate voice used to be moved on by 1/64 of its sample at
// such a note on the stereo Sound Blasters: 312 bytes of this 20,000-byte sample, almost five
// of its 64-byte cycles, a jump of 7/8 of a cycle on the left, heard as a click.)
TEST(TonePortamento, ANoteWithGLeavesTheSoundingSampleAloneOnEveryCard) {
    S3mLayout layout;
    layout.channels = 1;
    layout.sample_length = 20000;
    layout.loop_end = 20000;
    for (unsigned i = 0; i < layout.sample_length; ++i)
        layout.sample_data.push_back(static_cast<uint8_t>(128 + std::lround(100 * std::sin(2 * M_PI * i / 64.0))));
    layout.patterns = {{{0, 0, note(4, 0), 1, 64}, {2, 0, note(4, 0), 0, 0xFF, cmd('G'), 0x10}}};
    for (SoundCard c : {SoundCard::Sb1, SoundCard::SbPro, SoundCard::Sb16, SoundCard::Gus}) {
        const Played p = play(c, layout, 500);
        const size_t sides = c == SoundCard::Sb1 ? 1 : 2;
        const double g_ms = first_sound_ms(p) + 240;  // rows of 120 ms
        ASSERT_GT(p.samples.size(), static_cast<size_t>((g_ms + 100) * p.per_ms));
        for (size_t side = 0; side < sides; ++side) {
            SCOPED_TRACE(std::string(card_name(c)) + (sides == 1 ? "" : side ? ", right" : ", left"));
            // The largest step from one frame of this side to the next, over [from, to) ms.
            auto largest_step = [&](double from, double to) {
                int most = 0;
                for (size_t i = static_cast<size_t>(from * p.per_ms) / sides * sides + side + sides;
                     i < static_cast<size_t>(to * p.per_ms); i += sides)
                    most = std::max(most, std::abs(p.samples[i] - p.samples[i - sides]));
                return most;
            };
            const int wave = largest_step(first_sound_ms(p) + 20, g_ms - 40);
            ASSERT_GT(wave, 0);
            EXPECT_LE(largest_step(g_ms - 30, g_ms + 30), wave + 1) << "the wave's own steps reach " << wave;
        }
    }
}

}  // namespace

namespace {

// The pitch, in Hz, of what a card played from `from_ms` on: upward zero crossings (of one side
// in stereo), counted as whole cycles over the span.
double played_hz(SoundCard c, const Played& p, double from_ms) {
    const size_t sides = c == SoundCard::Sb1 ? 1 : 2;
    const int centre = c == SoundCard::Gus ? 0 : 128;
    double first = -1, last = -1;
    unsigned cycles = 0;
    bool low = false;
    for (size_t i = static_cast<size_t>(from_ms * p.per_ms) / sides * sides + sides; i < p.samples.size(); i += sides) {
        const int a = p.samples[i - sides] - centre, b = p.samples[i] - centre;
        if (b < 0) low = true;
        if (low && a < 0 && b >= 0) {
            low = false;
            const double at = (i - sides + static_cast<double>(-a) / (b - a) * sides) / p.per_ms;
            if (first < 0) first = at;
            else ++cycles, last = at;
        }
    }
    return cycles ? cycles / (last - first) * 1000 : 0;
}

// A 32-byte loop of one sine cycle at C-4 (8,363 Hz) sounds at 261 Hz whether it begins at the
// sample's first byte or further in, on every card (each card's own clock puts it a few cents
// off; both loops are compared on the same card). On the UltraSound a loop from the first byte
// used to lose a byte at every pass: 32 / 31 of the pitch, 55 cents sharp.
TEST(SampleLoop, ALoopFromTheFirstByteKeepsItsLengthOnEveryCard) {
    for (SoundCard c : kCards) {
        SCOPED_TRACE(card_name(c));
        double hz[2] = {0, 0};
        for (const uint32_t begin : {0u, 32u}) {
            S3mLayout s;
            s.channels = 1;
            s.sample_length = s.loop_end = begin + 32;
            s.loop_begin = begin;
            for (unsigned i = 0; i < s.sample_length; ++i)
                s.sample_data.push_back(static_cast<uint8_t>(128 + std::lround(100 * std::sin(2 * M_PI * i / 32.0))));
            s.patterns = {{{0, 0, note(4, 0), 1, 64}}};
            const Played p = play(c, s, 600);
            hz[begin ? 1 : 0] = played_hz(c, p, first_sound_ms(p) + 50);
        }
        EXPECT_NEAR(hz[1], 8363 / 32.0, 8363 / 32.0 * 0.02) << "within the cards' clocks";
        EXPECT_NEAR(1200 * std::log2(hz[0] / hz[1]), 0, 2) << hz[0] << " Hz against " << hz[1] << " Hz";
    }
}

}  // namespace
