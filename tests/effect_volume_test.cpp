// The volume commands tick by tick: D (volume slide), I (tremor), Q (retrigger), R (tremolo)
// with S4x (its waveform), and V (global volume). Each table is worked out by hand from the
// commands' rules; the module has one channel, instrument 1 (default volume 48, C2SPD 8363).
#include <gtest/gtest.h>

#include "tests/support/tick_table.h"

namespace {

// D: a normal slide (D0y down, Dx0 up, and both nibbles set: down) acts at every pass of the
// row, not at the row itself. A fine slide (DxF up, DFy down) is spread over the row: amount
// div speed each time, the remainder carried in an 8-bit accumulator, applied once at the row
// and once each pass, speed + 1 times in all. 0Fh and F0h are normal slides. D00 repeats D's
// last info. The volume stays in 0..64.
TEST(EffectTable, D_VolumeSlide) {
    check_tick_cases({
        {"D01 at speed 6: one down at each of the 6 passes, none at the row",
         {cell(0, kC4, 32, 'D', 0x01)},
         "vol 32 31 30 29 28 27\n"
         "vol 26 26 26 26 26 26\n"},
        {"D30: three up a pass",
         {cell(0, kC4, 32, 'D', 0x30)},
         "vol 32 35 38 41 44 47\n"
         "vol 50 50 50 50 50 50\n"},
        {"D0F is a normal slide down by 15, stopping at 0",
         {cell(0, kC4, 32, 'D', 0x0F)},
         "vol 32 17 2 0 0 0\n"
         "vol 0 0 0 0 0 0\n"},
        {"DF0 is a normal slide up by 15, stopping at 64",
         {cell(0, kC4, 32, 'D', 0xF0)},
         "vol 32 47 62 64 64 64\n"
         "vol 64 64 64 64 64 64\n"},
        {"D53 (both nibbles): down by 3",
         {cell(0, kC4, 32, 'D', 0x53)},
         "vol 32 29 26 23 20 17\n"
         "vol 14 14 14 14 14 14\n"},
        {"D6F at speed 6: fine up 6 is 1 each time, 7 times",
         {cell(0, kC4, 32, 'D', 0x6F)},
         "vol 33 34 35 36 37 38\n"
         "vol 39 39 39 39 39 39\n"},
        {"DF3 at speed 6: 0 each time, the fraction 129 carrying every second time",
         {cell(0, kC4, 32, 'D', 0xF3)},
         "vol 32 31 31 30 30 29\n"
         "vol 29 29 29 29 29 29\n"},
        {"DFF is a fine slide down by 15: 2 each time and the fraction 129",
         {cell(0, kC4, 64, 'D', 0xFF)},
         "vol 62 59 57 54 52 49\n"
         "vol 47 47 47 47 47 47\n"},
        {"D00 takes D's last info, a normal and a fine one",
         {cell(0, kC4, 40, 'D', 0x02), cell(1, kNoNote, kNoVolume, 'D', 0x00), cell(2, kNoNote, kNoVolume, 'D', 0xF6),
          cell(3, kNoNote, kNoVolume, 'D', 0x00)},
         "vol 40 38 36 34 32 30\n"
         "vol 28 26 24 22 20 18\n"
         "vol 15 14 13 12 11 10\n"
         "vol 8 7 6 5 4 3\n"
         "vol 2 2 2 2 2 2\n"},
        {"D04 at speed 1: 4 a row",
         {cell(0, kC4, 32, 'D', 0x04), cell(1, kNoNote, kNoVolume, 'D', 0x04), cell(2, kNoNote, kNoVolume, 'D', 0x04)},
         "vol 32\n"
         "vol 28\n"
         "vol 24\n"
         "vol 20\n"
         "vol 20\n",
         1},
        {"D04 at speed 3",
         {cell(0, kC4, 32, 'D', 0x04)},
         "vol 32 28 24\n"
         "vol 20 20 20\n",
         3},
        {"DF4 at speed 1: at the row and at its one pass",
         {cell(0, kC4, 32, 'D', 0xF4)},
         "vol 28\n"
         "vol 24\n"
         "vol 24\n",
         1},
        {"D8F at speed 3: 2 each time and the fraction 171, 4 times",
         {cell(0, kC4, 32, 'D', 0x8F)},
         "vol 34 37 40\n"
         "vol 42 42 42\n",
         3},
        {"the volume column sets the volume, the slide goes on from it; no base volume change",
         {cell(0, kC4, 32, 'D', 0x10), cell(1, kNoNote, 10, 'D', 0x00)},
         "vol 32 33 34 35 36 37\n"
         "vol 10 11 12 13 14 15\n"
         "vol 16 16 16 16 16 16\n"
         "base 32 32 32 32 32 32\n"},
    });
}

// I: tremor, x passes on and y off. The voice falls silent (position -1) at the pass after its
// x on-passes, holding its position; after y more passes it comes back at that position and the
// counts start again. The counts go on across rows and notes; only the end of a cycle resets them.
// I00 repeats I's last info.
TEST(EffectTable, I_Tremor) {
    check_tick_cases({
        {"I23: two passes on, silent for three, back at the held position",
         {cell(0, kC4, 40, 'I', 0x23), cell(1, kNoNote, kNoVolume, 'I', 0x00)},
         "pos 0 10 20 -1 -1 -1\n"
         "pos 30 40 50 -1 -1 -1\n"
         "pos 60 70 80 90 100 110\n",
         6, 0, 10},
        {"I22 with a new note on the next row: the counts go on",
         {cell(0, kC4, 40, 'I', 0x22), cell(1, kC4, kNoVolume, 'I', 0x00)},
         "pos 0 10 20 -1 -1 30\n"
         "pos 0 10 -1 -1 20 30\n"
         "pos 40 50 60 70 80 90\n",
         6, 0, 10},
    });
}

// Q: retrigger every y passes (the counter set at the row), restarting the sample and changing
// the volume by x's rule; Qx0 is no command. A silent voice is not retriggered. Q00 repeats Q's
// last info and sets the counter again.
TEST(EffectTable, Q_Retrigger) {
    check_tick_cases({
        {"Q22: every second pass, two down",
         {cell(0, kC4, 40, 'Q', 0x22), cell(1, kNoNote, kNoVolume, 'Q', 0x00)},
         "pos 0 10 0 10 0 10\n"
         "pos 0 10 0 10 0 10\n"
         "pos 0 10 20 30 40 50\n"
         "vol 40 40 38 38 36 36\n"
         "vol 34 34 32 32 30 30\n"
         "vol 28 28 28 28 28 28\n",
         6, 0, 10},
        {"Q20 is no command",
         {cell(0, kC4, 40, 'Q', 0x20)},
         "pos 0 10 20 30 40 50\n"
         "vol 40 40 40 40 40 40\n",
         6, 0, 10},
        {"Q11 on a voice stopped by a note-off does nothing",
         {cell(0, kC4, 40), cell(1, kNoteOff, kNoVolume, 'Q', 0x11)},
         "pos 0 10\n"
         "pos -1 -1\n"
         "pos -1 -1\n"
         "vol 40 40\n"
         "vol 40 40\n"
         "vol 40 40\n",
         2, 0, 10},
    });
    // The volume change of each x, at one retrigger from 40 (and the clamps).
    struct Change {
        uint8_t info, volume;
        const char* expected;
    };
    const Change changes[] = {
        {0x01, 40, "vol 40 40\n"}, {0x11, 40, "vol 40 39\n"}, {0x21, 40, "vol 40 38\n"}, {0x31, 40, "vol 40 36\n"},
        {0x41, 40, "vol 40 32\n"}, {0x51, 40, "vol 40 24\n"}, {0x61, 40, "vol 40 26\n"}, {0x71, 40, "vol 40 20\n"},
        {0x81, 40, "vol 40 40\n"}, {0x91, 40, "vol 40 41\n"}, {0xA1, 40, "vol 40 42\n"}, {0xB1, 40, "vol 40 44\n"},
        {0xC1, 40, "vol 40 48\n"}, {0xD1, 40, "vol 40 56\n"}, {0xE1, 40, "vol 40 60\n"}, {0xF1, 40, "vol 40 64\n"},
        {0xF1, 64, "vol 64 64\n"}, {0x61, 1, "vol 1 0\n"},    {0x51, 10, "vol 10 0\n"},  {0xD1, 60, "vol 60 64\n"},
    };
    std::vector<TickCase> cases;
    for (const Change& c : changes)
        cases.push_back({"one retrigger", {cell(0, kC4, c.volume, 'Q', c.info)}, c.expected, 2});
    check_tick_cases(cases);
}

// R: tremolo. Each pass takes the waveform at the tremolo position, moves the position on by x,
// and sets the volume to the base volume + (wave * y) >> 6, clamped to 0..64. R0y and Rx0 keep
// the other nibble from R's memory. S4x chooses the waveform (0 sine, 1 ramp, 2 square of 127 and
// 0, 3 random) and, unless bit 2 is set, puts the position back to 0.
TEST(EffectTable, R_Tremolo) {
    check_tick_cases({
        {"R48 on volume 32, then R02 keeps the speed 4",
         {cell(0, kC4, 32, 'R', 0x48), cell(1, kNoNote, kNoVolume, 'R', 0x02)},
         "vol 32 32 38 43 46 47\n"
         "vol 46 34 33 31 30 29\n"
         "vol 28 28 28 28 28 28\n"
         "base 32 32 32 32 32 32\n"},
        {"R8F on 60 clips at 64",
         {cell(0, kC4, 60, 'R', 0x8F)},
         "vol 60 60 64 64 64 58\n"
         "vol 37 37 37 37 37 37\n"},
        {"R8F on 10 clips at 0",
         {cell(0, kC4, 10, 'R', 0x8F)},
         "vol 10 10 31 39 30 8\n"
         "vol 0 0 0 0 0 0\n"},
    });
}

TEST(EffectTable, S4_TremoloWaveform) {
    check_tick_cases({
        {"S41: ramp",
         {cell(0, kC4, 32, 'S', 0x41), cell(1, kNoNote, kNoVolume, 'R', 0x48)},
         "vol 32 32 32 32 32 32\n"
         "vol 32 16 18 20 22 24\n"
         "vol 26 26 26 26 26 26\n"},
        {"S42: square, 127 then 0",
         {cell(0, kC4, 32, 'S', 0x42), cell(1, kNoNote, kNoVolume, 'R', 0x88)},
         "vol 32 32 32 32 32 32\n"
         "vol 32 47 47 47 47 32\n"
         "vol 32 32 32 32 32 32\n"},
        {"S43: random",
         {cell(0, kC4, 32, 'S', 0x43), cell(1, kNoNote, kNoVolume, 'R', 0x48)},
         "vol 32 32 32 32 32 32\n"
         "vol 32 45 19 41 37 32\n"
         "vol 29 29 29 29 29 29\n"},
        {"S44: sine, the position kept",
         {cell(0, kC4, 32, 'R', 0x48), cell(1, kNoNote, kNoVolume, 'S', 0x44), cell(2, kNoNote, kNoVolume, 'R', 0x00)},
         "vol 32 32 38 43 46 47\n"
         "vol 46 46 46 46 46 46\n"
         "vol 46 42 37 31 25 20\n"
         "vol 16 16 16 16 16 16\n"},
        {"S40: sine, the position back to 0",
         {cell(0, kC4, 32, 'R', 0x48), cell(1, kNoNote, kNoVolume, 'S', 0x40), cell(2, kNoNote, kNoVolume, 'R', 0x00)},
         "vol 32 32 38 43 46 47\n"
         "vol 46 46 46 46 46 46\n"
         "vol 46 32 38 43 46 47\n"
         "vol 46 46 46 46 46 46\n"},
    });
}

// V: the global volume (no memory: V00 is silence), at most 64. On the Sound Blaster the output
// table follows it from the row on, back up to the header's volume as well as down.
TEST(EffectTable, V_GlobalVolume) {
    check_tick_cases({
        {"V20, V00, V40, V10, V80",
         {cell(0, kNoNote, kNoVolume, 'V', 0x20), cell(1, kNoNote, kNoVolume, 'V', 0x00),
          cell(2, kNoNote, kNoVolume, 'V', 0x40), cell(3, kNoNote, kNoVolume, 'V', 0x10),
          cell(4, kNoNote, kNoVolume, 'V', 0x80)},
         "gvol 32\n"
         "gvol 0\n"
         "gvol 64\n"
         "gvol 16\n"
         "gvol 64\n"
         "out 188\n"
         "out 128\n"
         "out 248\n"
         "out 156\n"
         "out 248\n",
         1},
    });
}

}  // namespace
