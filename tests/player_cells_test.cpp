// Cells whose effect comes later than the row: note delays of a note-off, a volume or an
// instrument alone, and retriggers and delays on a row's last tick. What each card plays is
// compared with modules that say the same thing plainly, so every card is held to one meaning.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "music/player.h"
#include "music/sequencer.h"
#include "pc/machine.h"
#include "pc/state.h"
#include "startup/memory.h"
#include "startup/state.h"
#include "tests/support/card_play.h"
#include "tests/support/s3m_builder.h"

namespace {

S3mLayout one_channel(std::vector<S3mCell> cells) {
    S3mLayout s;
    s.channels = 1;
    s.sample_length = 30000;
    s.loop_begin = 0;
    s.loop_end = 30000;
    s.patterns = {std::move(cells)};
    return s;
}

// A note plays from row 0; row 1 holds a cell with SD3. Until three ticks into row 1 (speed 6,
// tempo 125: 20 ms a tick) the card plays what it plays without that cell; from then on what it
// plays for a module whose voice was that way all along. The note is not restarted: a restart
// would never agree again with a module that did not restart. Row 1's start is where a plain
// note-off there first changes the sound.
TEST(NoteDelay, TheCellTakesEffectXTicksIntoTheRowOnEveryCard) {
    const uint8_t sd3 = 0xD3, S = cmd('S');
    struct Case {
        const char* name;
        S3mCell note, delayed;  // the note at row 0, the delayed cell at row 1
        std::vector<S3mCell> after;  // the voice as it is once the cell acted, all along
    } cases[] = {
        // After a note-off: silence, which a note-off three ticks earlier also ends in.
        {"NoteOff", {0, 0, note(4, 0), 1, 64}, {1, 0, 0xFE, 0, 0xFF, S, sd3},
         {{0, 0, note(4, 0), 1, 64}, {1, 0, 0xFE, 0, 0xFF}}},
        {"VolumeAlone", {0, 0, note(4, 0), 1, 64}, {1, 0, 0xFF, 0, 40, S, sd3}, {{0, 0, note(4, 0), 1, 40}}},
        // The instrument's default volume is 48.
        {"InstrumentAlone", {0, 0, note(4, 0), 1, 20}, {1, 0, 0xFF, 1, 0xFF, S, sd3}, {{0, 0, note(4, 0), 1, 48}}},
    };
    for (SoundCard c : kCards) {
        for (const Case& k : cases) {
            SCOPED_TRACE(std::string(card_name(c)) + " " + k.name);
            const Played delayed = play(c, one_channel({k.note, k.delayed}), 400);
            const Played before = play(c, one_channel({k.note}), 400);
            const Played after = play(c, one_channel({k.after}), 400);
            const Played cut = play(c, one_channel({k.note, {1, 0, 0xFE, 0, 0xFF}}), 400);
            const double row_1 = first_difference_ms(before, cut), change_at = row_1 + 3 * 20;
            ASSERT_GT(row_1, 20);
            ASSERT_LT(row_1, 300);
            EXPECT_NEAR(first_difference_ms(delayed, before), change_at, 3);
            EXPECT_NEAR(agree_from_ms(delayed, after), change_at, 3);
        }
    }
}

// A note delay of a new note starts it x ticks in, on either output, with the volume and
// position it would have had at the row's start.
TEST(NoteDelay, ANewNoteStartsLateOnEveryCard) {
    for (SoundCard c : kCards) {
        SCOPED_TRACE(card_name(c));
        const Played delayed = play(c, one_channel({{1, 0, note(4, 0), 1, 40, cmd('S'), 0xD2}}), 300);
        const Played plain = play(c, one_channel({{1, 0, note(4, 0), 1, 40}}), 300);
        EXPECT_NEAR(first_sound_ms(delayed) - first_sound_ms(plain), 40, 3);
    }
}

// How many times a note starts in what a card plays, after the first: the sample is a falling
// ramp, so the sound rises only where it starts again from its first byte. One channel of the
// output is looked at (both voices of a pseudo-stereo pair start together).
unsigned restarts(SoundCard c, S3mLayout layout, unsigned ms) {
    layout.sample_length = 60000;  // one-shot and long
    layout.sample_data.clear();
    for (unsigned k = 0; k < 4080; ++k) layout.sample_data.push_back(static_cast<uint8_t>(255 - k / 16));
    layout.sample_data.resize(layout.sample_length, 0);
    const Played p = play(c, layout, ms);
    const size_t stride = c == SoundCard::Sb1 ? 1 : 2;
    // A restart rises by a sixth of full scale or more; the UltraSound's tick writes of the
    // volume make small steps of their own.
    const int rise = c == SoundCard::Gus ? 1000 : 4;
    const double sound_at = first_sound_ms(p);
    unsigned count = 0;
    size_t last = 0;
    for (size_t i = static_cast<size_t>((sound_at + 5) * p.per_ms) / stride * stride + stride; i < p.samples.size(); i += stride) {
        if (p.samples[i] - p.samples[i - stride] > rise && (i - last) > 5 * p.per_ms) {
            ++count;
            last = i;
        }
    }
    return count;
}

// A retrigger or a note delay whose moment is a row's last tick starts the note on every card,
// as it does on any other tick: Q03 at speed 6 retriggers at ticks 3 and 6 of each row.
TEST(LastTick, RetriggersAndDelaysStartTheirNotesOnEveryCard) {
    S3mLayout q;
    q.channels = 1;
    q.patterns = {{{1, 0, note(4, 0), 1, 64, cmd('Q'), 0x03}, {2, 0, 0xFF, 0, 0xFF, cmd('Q'), 0x03}}};
    S3mLayout d = q;
    d.patterns = {{{1, 0, note(4, 0), 1, 64}, {2, 0, note(4, 0), 1, 64, cmd('S'), 0xD6}}};
    for (SoundCard c : kCards) {
        SCOPED_TRACE(card_name(c));
        // Row 0 is empty, rows 1 and 2 last 240 ms from the first note; row 3 has nothing.
        EXPECT_EQ(restarts(c, q, 480), 4u);
        EXPECT_EQ(restarts(c, d, 480), 1u) << "the delayed note starts with row 3's reading";
    }
}

// A looped sample started past its end (O08 on 1000 bytes looping from 500) plays its loop.
TEST(SampleOffset, PastTheEndOfALoopPlaysTheLoopOnEveryCard) {
    S3mLayout s;
    s.channels = 1;
    s.sample_length = 1000;
    s.loop_begin = 500;
    s.loop_end = 1000;
    s.patterns = {{{0, 0, note(4, 0), 1, 64, cmd('O'), 0x08}}};
    for (SoundCard c : kCards) {
        SCOPED_TRACE(card_name(c));
        const Played p = play(c, s, 300);
        const size_t from = static_cast<size_t>(100 * p.per_ms);
        ASSERT_GT(p.samples.size(), from);
        size_t changes = 0;
        for (size_t i = from + 1; i < p.samples.size(); ++i) changes += p.samples[i] != p.samples[i - 1];
        EXPECT_GT(changes, (p.samples.size() - from) / 4) << "sounding throughout";
    }
}

}  // namespace
