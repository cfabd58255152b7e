// The commands on the song and on a voice's sample, pan and timing, tick by tick: A (speed),
// B (jump), C (break), O (offset), S8x and X (pan), SBx (pattern loop), SCx (cut), SDx (note
// delay), SEx (pattern delay), T (tempo), and the commands and S subcommands that do nothing.
// Each table is worked out by hand from the commands' rules.
#include <gtest/gtest.h>

#include "tests/support/tick_table.h"

namespace {

// A: the speed from the row on; A00 is refused. No memory.
TEST(EffectTable, A_Speed) {
    check_tick_cases({
        {"A03, A00, A02",
         {cell(0, kNoNote, kNoVolume, 'A', 0x03), cell(1, kNoNote, kNoVolume, 'A', 0x00), cell(2, kNoNote, kNoVolume, 'A', 0x02)},
         "speed 3 3 3\n"
         "speed 3 3 3\n"
         "speed 2 2\n"
         "speed 2 2\n"},
    });
}

// B: the next row read is row 0 of order `info`; past the order list the song starts again.
// C: the next row read is row 10x + y of the next order; past row 63 the order advances once
// more. (B and C in one row: Player.JumpAndBreakInOneRow.)
TEST(EffectTable, BC_JumpAndBreak) {
    const std::vector<uint8_t> orders = {0, 1, 2, 255};
    check_tick_cases({
        {"B02 at row 2",
         {cell(2, kNoNote, kNoVolume, 'B', 0x02)},
         "order 0\norder 0\norder 0\norder 2\norder 2\n"
         "row 0\nrow 1\nrow 2\nrow 0\nrow 1\n",
         1, 0, 0, orders, 3},
        {"B00 at row 1",
         {cell(1, kNoNote, kNoVolume, 'B', 0x00)},
         "order 0\norder 0\norder 0\norder 0\n"
         "row 0\nrow 1\nrow 0\nrow 1\n",
         1, 0, 0, orders, 3},
        {"B09, past the order list",
         {cell(1, kNoNote, kNoVolume, 'B', 0x09)},
         "order 0\norder 0\norder 0\n"
         "row 0\nrow 1\nrow 0\n",
         1, 0, 0, orders, 3},
        {"C05 at row 1",
         {cell(1, kNoNote, kNoVolume, 'C', 0x05)},
         "order 0\norder 0\norder 1\norder 1\n"
         "row 0\nrow 1\nrow 5\nrow 6\n",
         1, 0, 0, orders, 3},
        {"C12 is row 12 (the info is decimal digits)",
         {cell(0, kNoNote, kNoVolume, 'C', 0x12)},
         "order 0\norder 1\n"
         "row 0\nrow 12\n",
         1, 0, 0, orders, 3},
        {"C1A is row 10 + 10",
         {cell(0, kNoNote, kNoVolume, 'C', 0x1A)},
         "row 0\nrow 20\n",
         1, 0, 0, orders, 3},
        {"C64 goes past row 63 into the order after",
         {cell(0, kNoNote, kNoVolume, 'C', 0x64)},
         "order 0\norder 2\n"
         "row 0\nrow 0\n",
         1, 0, 0, orders, 3},
    });
}

// O: the sample position info x 256, with or without a note; no memory (O00 is the start). The
// duplicate voice of a pair adds its offset, 1/64 of the sample's end (1000 here).
TEST(EffectTable, O_SampleOffset) {
    check_tick_cases({
        {"O10, O00, O20",
         {cell(0, kC4, kNoVolume, 'O', 0x10), cell(1, kNoNote, kNoVolume, 'O', 0x00), cell(2, kNoNote, kNoVolume, 'O', 0x20)},
         "pos 4096 4106\n"
         "pos 0 10\n"
         "pos 8192 8202\n",
         2, 0, 10},
        {"O10, O00 on a pseudo-stereo pair",
         {cell(0, kC4, kNoVolume, 'O', 0x10), cell(1, kNoNote, kNoVolume, 'O', 0x00)},
         "pos:0 4096 4106\n"
         "pos:0 0 10\n"
         "pos:1 4111 4121\n"
         "pos:1 15 25\n",
         2, 2, 10},
    });
}

// S8x and X: pan, in pseudo-stereo mode only, on both voices of the pair that reads the cell.
// S8x sets x; X sets (info >> 3) - 1 within 0..15, and XA4 (surround) changes nothing.
TEST(EffectTable, S8X_Pan) {
    struct Pan {
        char command;
        uint8_t info, mode;
        const char* expected;
    };
    const Pan pans[] = {
        {'S', 0x84, 2, "pan:0 15\npan:0 4\npan:1 0\npan:1 4\n"},
        {'S', 0x8F, 2, "pan:0 15\npan:0 15\npan:1 0\npan:1 15\n"},
        {'S', 0x84, 0, "pan:0 0\npan:0 0\npan:1 0\npan:1 0\n"},
        {'X', 0x00, 2, "pan:0 15\npan:0 0\npan:1 0\npan:1 0\n"},
        {'X', 0x08, 2, "pan:0 15\npan:0 0\npan:1 0\npan:1 0\n"},
        {'X', 0x10, 2, "pan:0 15\npan:0 1\npan:1 0\npan:1 1\n"},
        {'X', 0x17, 2, "pan:0 15\npan:0 1\npan:1 0\npan:1 1\n"},
        {'X', 0x18, 2, "pan:0 15\npan:0 2\npan:1 0\npan:1 2\n"},
        {'X', 0x40, 2, "pan:0 15\npan:0 7\npan:1 0\npan:1 7\n"},
        {'X', 0x80, 2, "pan:0 15\npan:0 15\npan:1 0\npan:1 15\n"},
        {'X', 0xFF, 2, "pan:0 15\npan:0 15\npan:1 0\npan:1 15\n"},
        {'X', 0xA4, 2, "pan:0 15\npan:0 15\npan:1 0\npan:1 0\n"},
        {'X', 0x40, 0, "pan:0 0\npan:0 0\npan:1 0\npan:1 0\n"},
    };
    std::vector<TickCase> cases;
    for (const Pan& p : pans)
        cases.push_back({"a pan on row 1", {cell(0, kC4, kNoVolume), cell(1, kNoNote, kNoVolume, p.command, p.info)}, p.expected, 1, p.mode});
    check_tick_cases(cases);
}

// SBx: SB0 marks the loop's start row, SBx plays the rows from it x more times. Without an SB0
// the start is row 0. The loop counts once a row, however many voices read an SBx in it.
TEST(EffectTable, SB_PatternLoop) {
    for (uint8_t mode : {0, 2}) {
        SCOPED_TRACE(int(mode));
        check_tick_cases({
            {"SB0 at row 1, SB2 at row 2",
             {cell(1, kNoNote, kNoVolume, 'S', 0xB0), cell(2, kNoNote, kNoVolume, 'S', 0xB2)},
             "row 0\nrow 1\nrow 2\nrow 1\nrow 2\nrow 1\nrow 2\nrow 3\n",
             1, mode},
            {"SB2 on two channels of one row counts once",
             {cell(1, kNoNote, kNoVolume, 'S', 0xB0), cell(2, kNoNote, kNoVolume, 'S', 0xB2),
              cell(2, kNoNote, kNoVolume, 'S', 0xB2, 1)},
             "row 0\nrow 1\nrow 2\nrow 1\nrow 2\nrow 1\nrow 2\nrow 3\n",
             1, mode},
            {"SB1 at row 2 with no SB0, then a second loop",
             {cell(2, kNoNote, kNoVolume, 'S', 0xB1), cell(3, kNoNote, kNoVolume, 'S', 0xB0), cell(4, kNoNote, kNoVolume, 'S', 0xB1)},
             "row 0\nrow 1\nrow 2\nrow 0\nrow 1\nrow 2\nrow 3\nrow 4\nrow 3\nrow 4\nrow 5\n",
             1, mode},
        });
    }
}

// SCx: the voice falls silent at pass x. SC0 never cuts within a row (the counter wraps).
TEST(EffectTable, SC_NoteCut) {
    check_tick_cases({
        {"SC3",
         {cell(0, kC4, kNoVolume, 'S', 0xC3)},
         "pos 0 10 20 -1 -1 -1\n"
         "pos -1 -1 -1 -1 -1 -1\n",
         6, 0, 10},
        {"SC0",
         {cell(0, kC4, kNoVolume, 'S', 0xC0)},
         "pos 0 10 20 30 40 50\n"
         "pos 60 70 80 90 100 110\n",
         6, 0, 10},
    });
}

// SDx: the cell's note, instrument and volume take effect at pass x; until then the voice goes
// on as it was. SD0 never starts within the row.
TEST(EffectTable, SD_NoteDelay) {
    check_tick_cases({
        {"SD2 with a note and a volume",
         {cell(0, kC4, 40), cell(1, kD4, 20, 'S', 0xD2)},
         "pos 0 10 20 30 40 50\n"
         "pos 60 70 0 10 20 30\n"
         "pos 40 50 60 70 80 90\n"
         "period 1712 1712 1712 1712 1712 1712\n"
         "period 1712 1712 1524 1524 1524 1524\n"
         "vol 40 40 40 40 40 40\n"
         "vol 40 40 20 20 20 20\n",
         6, 0, 10},
        {"SD3 with a volume alone: the sample goes on",
         {cell(0, kC4, 40), cell(1, kNoNote, 20, 'S', 0xD3)},
         "pos 0 10 20 30 40 50\n"
         "pos 60 70 80 90 100 110\n"
         "vol 40 40 40 40 40 40\n"
         "vol 40 40 40 20 20 20\n",
         6, 0, 10},
        {"SD3 with a volume alone, then a tremolo: it swings about the delayed volume",
         {cell(0, kC4, 40), cell(1, kNoNote, 20, 'S', 0xD3), cell(2, kNoNote, kNoVolume, 'R', 0x48)},
         "vol 40 40 40 40 40 40\n"
         "vol 40 40 40 20 20 20\n"
         "vol 20 20 26 31 34 35\n"
         "vol 34 34 34 34 34 34\n"
         "base 40 40 40 40 40 40\n"
         "base 40 40 40 20 20 20\n"
         "base 20 20 20 20 20 20\n"},
        {"SD0",
         {cell(0, kC4, 40), cell(1, kD4, 20, 'S', 0xD0)},
         "pos 0 10 20 30 40 50\n"
         "pos 60 70 80 90 100 110\n"
         "period 1712 1712 1712 1712 1712 1712\n"
         "period 1712 1712 1712 1712 1712 1712\n",
         6, 0, 10},
    });
}

// SEx: the row is played x more times without being read again; the effects running go on.
TEST(EffectTable, SE_PatternDelay) {
    check_tick_cases({
        {"SE2 beside a D01",
         {cell(0, kC4, 40), cell(1, kNoNote, kNoVolume, 'D', 0x01), cell(1, kNoNote, kNoVolume, 'S', 0xE2, 1)},
         "row 0 0\nrow 1 1\nrow 1 1\nrow 1 1\nrow 2 2\n"
         "vol 40 40\nvol 40 39\nvol 38 37\nvol 36 35\nvol 34 34\n",
         2},
    });
}

// T: the tempo, and with it the samples per tick (22,050 Hz x 5 div (tempo x 2)); T00 is refused.
TEST(EffectTable, T_Tempo) {
    check_tick_cases({
        {"T96, T00, T20",
         {cell(0, kNoNote, kNoVolume, 'T', 0x96), cell(1, kNoNote, kNoVolume, 'T', 0x00), cell(2, kNoNote, kNoVolume, 'T', 0x20)},
         "tempo 150\ntempo 150\ntempo 32\n"
         "spt 367\nspt 367\nspt 1722\n",
         1},
    });
}

// M, N, P, W, Y and Z, and S0x, S5x, S6x, S7x, S9x, SAx and SFx do nothing at the row or at the
// ticks: the voice goes on as with no command.
TEST(EffectTable, CommandsThatDoNothing) {
    const char* unchanged =
        "period 1712 1712 1712 1712 1712 1712\n"
        "period 1712 1712 1712 1712 1712 1712\n"
        "freq 8362 8362 8362 8362 8362 8362\n"
        "freq 8362 8362 8362 8362 8362 8362\n"
        "vol 40 40 40 40 40 40\n"
        "vol 40 40 40 40 40 40\n"
        "pan:0 15 15 15 15 15 15\n"
        "pan:1 0 0 0 0 0 0\n"
        "pos 0 10 20 30 40 50\n"
        "pos 60 70 80 90 100 110\n"
        "speed 6 6 6 6 6 6\n"
        "row 0 0 0 0 0 0\n"
        "row 1 1 1 1 1 1\n";
    std::vector<TickCase> cases;
    for (char c : {'M', 'N', 'P', 'W', 'Y', 'Z'})
        cases.push_back({"a command that does nothing", {cell(0, kC4, 40, c, 0x12)}, unchanged, 6, 2, 10});
    for (uint8_t s : {0x02, 0x52, 0x62, 0x72, 0x92, 0xA2, 0xF2})
        cases.push_back({"an S subcommand that does nothing", {cell(0, kC4, 40, 'S', s)}, unchanged, 6, 2, 10});
    check_tick_cases(cases);
}

}  // namespace
