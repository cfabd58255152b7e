// The pitch commands tick by tick: E and F (slides), G (portamento) with S1x (glissando), H and U
// (vibrato) with S3x (its waveform), J (arpeggio), K and L (vibrato or portamento with a volume
// slide), and S2x (finetune). Each table is worked out by hand from the commands' rules. Periods
// are the player's (four times the classic ones): C-4 is 1712 with C2SPD 8363, and a frequency is
// 14,317,056 div the period. The module has one channel and instrument 1 (default volume 48).
#include <gtest/gtest.h>

#include "tests/support/tick_table.h"

namespace {

// E (down in pitch) and F (up): skipped at a row's first pass. Below E0h the period moves by
// 4 x info at each later pass; EEx and EFx (extra fine, fine) move it by x and 4x at the last
// pass only. E and F share one memory. The period stays within 1..65,535.
TEST(EffectTable, EF_Slides) {
    check_tick_cases({
        {"E01: 4 a pass from the second pass on",
         {cell(0, kC4, kNoVolume, 'E', 0x01)},
         "period 1712 1712 1716 1720 1724 1728\n"
         "period 1732 1732 1732 1732 1732 1732\n"
         "freq 8362 8362 8343 8323 8304 8285\n"
         "freq 8266 8266 8266 8266 8266 8266\n"},
        {"F02: 8 a pass up in pitch",
         {cell(0, kC4, kNoVolume, 'F', 0x02)},
         "period 1712 1712 1704 1696 1688 1680\n"
         "period 1672 1672 1672 1672 1672 1672\n"},
        {"EE3 and FE1: extra fine, at the last pass",
         {cell(0, kC4, kNoVolume, 'E', 0xE3), cell(1, kNoNote, kNoVolume, 'F', 0xE1)},
         "period 1712 1712 1712 1712 1712 1712\n"
         "period 1715 1715 1715 1715 1715 1715\n"
         "period 1714 1714 1714 1714 1714 1714\n"},
        {"EF3 and FF2: fine, 4x at the last pass",
         {cell(0, kC4, kNoVolume, 'E', 0xF3), cell(1, kNoNote, kNoVolume, 'F', 0xF2)},
         "period 1712 1712 1712 1712 1712 1712\n"
         "period 1724 1724 1724 1724 1724 1724\n"
         "period 1716 1716 1716 1716 1716 1716\n"},
        {"E00 takes E's last info",
         {cell(0, kC4, kNoVolume, 'E', 0x03), cell(1, kNoNote, kNoVolume, 'E', 0x00)},
         "period 1712 1712 1724 1736 1748 1760\n"
         "period 1772 1772 1784 1796 1808 1820\n"
         "period 1832 1832 1832 1832 1832 1832\n"},
        {"F00 takes E's last info",
         {cell(0, kC4, kNoVolume, 'E', 0x02), cell(1, kNoNote, kNoVolume, 'F', 0x00)},
         "period 1712 1712 1720 1728 1736 1744\n"
         "period 1752 1752 1744 1736 1728 1720\n"
         "period 1712 1712 1712 1712 1712 1712\n"},
        {"a slide past the highest pitch stops at period 1",
         {cell(0, kB9, kNoVolume, 'F', 0xDF)},
         "period 28 28 1 1 1 1\n"
         "freq 511323 511323 14317056 14317056 14317056 14317056\n"},
    });
}

// G: from the second pass on, the period moves toward the target (the cell's note) by 4 x info,
// not past it; the sample keeps playing. With no note sounding yet the note starts at once. G00
// repeats G's last info.
TEST(EffectTable, G_Portamento) {
    check_tick_cases({
        {"G10 from C-4 to D-4, then G00 back to C-4, the sample going on",
         {cell(0, kC4, kNoVolume), cell(1, kD4, kNoVolume, 'G', 0x10), cell(2, kC4, kNoVolume, 'G', 0x00)},
         "period 1712 1712 1712 1712 1712 1712\n"
         "period 1712 1712 1648 1584 1524 1524\n"
         "period 1524 1524 1588 1652 1712 1712\n"
         "period 1712 1712 1712 1712 1712 1712\n"
         "freq 8362 8362 8362 8362 8362 8362\n"
         "freq 8362 8362 8687 9038 9394 9394\n"
         "pos 0 10 20 30 40 50\n"
         "pos 60 70 80 90 100 110\n"
         "pos 120 130 140 150 160 170\n",
         6, 0, 10},
        {"G10 with no note before: the note starts at its own pitch",
         {cell(0, kD4, kNoVolume, 'G', 0x10)},
         "period 1524 1524 1524 1524 1524 1524\n"
         "pos 0 10 20 30 40 50\n",
         6, 0, 10},
    });
}

// S1x: glissando on (x odd) or off. With it on, a portamento's frequency moves a semitone at a
// time: only when the period crosses the next semitone toward the note, and then to the period's
// exact value. Each G row makes one semitone step at the row.
TEST(EffectTable, S1_Glissando) {
    check_tick_cases({
        {"S11, then G10 from C-4 to E-4: steps at C#, D and D#, then E",
         {cell(0, kC4, kNoVolume, 'S', 0x11), cell(1, kE4, kNoVolume, 'G', 0x10), cell(2, kNoNote, kNoVolume, 'G', 0x00)},
         "freq 8362 8362 8362 8362 8362 8362\n"
         "freq 8362 8362 8362 9038 9419 9419\n"
         "freq 10285 10285 10558 10558 10558 10558\n"},
        {"S10: the frequency follows every pass",
         {cell(0, kC4, kNoVolume, 'S', 0x10), cell(1, kE4, kNoVolume, 'G', 0x10), cell(2, kNoNote, kNoVolume, 'G', 0x00)},
         "freq 8362 8362 8362 8362 8362 8362\n"
         "freq 8362 8362 8687 9038 9419 9833\n"
         "freq 10285 10285 10558 10558 10558 10558\n"},
        {"S11: a glissando at its note stops there; slid off by E08 and taken back by G04, whose row "
         "steps it down to D#, it holds until the period crosses D#'s, then takes the period's value",
         {cell(0, kC4, kNoVolume, 'S', 0x11), cell(1, kE4, kNoVolume, 'G', 0xFF), cell(2, kNoNote, kNoVolume, 'E', 0x08),
          cell(3, kNoNote, kNoVolume, 'G', 0x04)},
         "freq 8362 8362 8362 8362 8362 8362\n"
         "freq 8362 8362 10558 10558 10558 10558\n"
         "freq 10558 10558 10314 10082 9860 9647\n"
         "freq 9443 9443 9443 9443 9443 9443\n"
         "freq 9970 9970 9970 9970 9970 9970\n"
         "period 1712 1712 1712 1712 1712 1712\n"
         "period 1712 1712 1356 1356 1356 1356\n"
         "period 1356 1356 1388 1420 1452 1484\n"
         "period 1516 1516 1500 1484 1468 1452\n"},
    });
}

// H: vibrato. Each pass takes the waveform at the vibrato position, moves the position on by x,
// and sets the frequency from period + (wave * y) >> 4; the stored period stays. H0y and Hx0
// keep the other nibble from H's memory. U is the same with >> 6.
TEST(EffectTable, HU_Vibrato) {
    check_tick_cases({
        {"H48, then H02 keeps the speed 4",
         {cell(0, kC4, kNoVolume, 'H', 0x48), cell(1, kNoNote, kNoVolume, 'H', 0x02)},
         "freq 8362 8362 8242 8143 8084 8065\n"
         "freq 8088 8314 8338 8367 8397 8421\n"
         "freq 8441 8441 8441 8441 8441 8441\n"
         "period 1712 1712 1712 1712 1712 1712\n"
         "period 1712 1712 1712 1712 1712 1712\n"},
        {"HFF: the deepest and fastest",
         {cell(0, kC4, kNoVolume, 'H', 0xFF)},
         "freq 8362 8362 7819 8280 8981 8542\n"
         "freq 7875 7875 7875 7875 7875 7875\n"},
        {"U48, then U02 keeps the speed 4",
         {cell(0, kC4, kNoVolume, 'U', 0x48), cell(1, kNoNote, kNoVolume, 'U', 0x02)},
         "freq 8362 8362 8333 8309 8294 8290\n"
         "freq 8294 8353 8357 8367 8372 8377\n"
         "freq 8382 8382 8382 8382 8382 8382\n"},
        {"U00 takes U's memory, not H's",
         {cell(0, kC4, kNoVolume, 'H', 0x81), cell(1, kNoNote, kNoVolume, 'U', 0x48), cell(2, kNoNote, kNoVolume, 'U', 0x00)},
         "freq 8362 8362 8338 8328 8338 8367\n"
         "freq 8392 8441 8436 8416 8387 8362\n"
         "freq 8333 8309 8294 8290 8294 8314\n"
         "freq 8338 8338 8338 8338 8338 8338\n"},
    });
}

// S3x: the vibrato waveform (0 sine, 1 ramp, 2 square of 127 and 0, 3 random); unless bit 2 is
// set, the vibrato position goes back to 0. Between vibrato rows the frequency stays where the
// last pass left it.
TEST(EffectTable, S3_VibratoWaveform) {
    check_tick_cases({
        {"S31: ramp",
         {cell(0, kC4, kNoVolume, 'S', 0x31), cell(1, kNoNote, kNoVolume, 'H', 0x48)},
         "freq 8362 8362 8362 8362 8362 8362\n"
         "freq 8362 8687 8645 8604 8562 8522\n"
         "freq 8481 8481 8481 8481 8481 8481\n"},
        {"S32: square",
         {cell(0, kC4, kNoVolume, 'S', 0x32), cell(1, kNoNote, kNoVolume, 'H', 0x88)},
         "freq 8362 8362 8362 8362 8362 8362\n"
         "freq 8362 8065 8065 8065 8065 8362\n"
         "freq 8362 8362 8362 8362 8362 8362\n"},
        {"S33: random",
         {cell(0, kC4, kNoVolume, 'S', 0x33), cell(1, kNoNote, kNoVolume, 'H', 0x48)},
         "freq 8362 8362 8362 8362 8362 8362\n"
         "freq 8362 8107 8609 8181 8251 8348\n"
         "freq 8406 8406 8406 8406 8406 8406\n"},
        {"S34: sine, the position kept",
         {cell(0, kC4, kNoVolume, 'H', 0x48), cell(1, kNoNote, kNoVolume, 'S', 0x34), cell(2, kNoNote, kNoVolume, 'H', 0x00)},
         "freq 8362 8362 8242 8143 8084 8065\n"
         "freq 8088 8088 8088 8088 8088 8088\n"
         "freq 8088 8157 8256 8377 8501 8604\n"
         "freq 8671 8671 8671 8671 8671 8671\n"},
        {"S30: sine, the position back to 0",
         {cell(0, kC4, kNoVolume, 'H', 0x48), cell(1, kNoNote, kNoVolume, 'S', 0x30), cell(2, kNoNote, kNoVolume, 'H', 0x00)},
         "freq 8362 8362 8242 8143 8084 8065\n"
         "freq 8088 8088 8088 8088 8088 8088\n"
         "freq 8088 8362 8242 8143 8084 8065\n"
         "freq 8088 8088 8088 8088 8088 8088\n"},
    });
}

// J: arpeggio. The row puts the phase back to 0; each pass sets the note raised by x (phase 0),
// y (phase 1) or nothing (phase 2), carrying into the next octave. J00 repeats J's last info;
// with no note J does nothing.
TEST(EffectTable, J_Arpeggio) {
    check_tick_cases({
        {"J37 at speed 4, J00 starting the phases again",
         {cell(0, kC4, kNoVolume, 'J', 0x37), cell(1, kNoNote, kNoVolume, 'J', 0x00)},
         "period 1712 1440 1140 1712\n"
         "period 1440 1440 1140 1712\n"
         "period 1440 1440 1440 1440\n",
         4},
        {"J01 on B-4 carries into octave 5",
         {cell(0, kB4, kNoVolume, 'J', 0x01)},
         "period 907 907 856\n"
         "period 907 907 907\n",
         3},
        {"J37 with no note",
         {cell(0, kNoNote, kNoVolume, 'J', 0x37)},
         "period 1 1 1 1\n",
         4},
    });
}

// K: H's vibrato with H's memory, then D's slide with K's info. L: G's portamento with G's
// memory, then D's slide with L's info. Each has its own memory for the slide.
TEST(EffectTable, KL_VibratoAndPortamentoWithSlide) {
    check_tick_cases({
        {"K02 and K00 after G20 and H48: H's memory, not G's",
         {cell(0, kC4, kNoVolume, 'G', 0x20), cell(1, kNoNote, kNoVolume, 'H', 0x48), cell(2, kNoNote, kNoVolume, 'K', 0x02),
          cell(3, kNoNote, kNoVolume, 'K', 0x00)},
         "freq 8362 8362 8362 8362 8362 8362\n"
         "freq 8362 8362 8242 8143 8084 8065\n"
         "freq 8088 8157 8256 8377 8501 8604\n"
         "freq 8671 8687 8650 8567 8456 8362\n"
         "freq 8242 8242 8242 8242 8242 8242\n"
         "vol 48 48 48 48 48 48\n"
         "vol 48 48 48 48 48 48\n"
         "vol 48 46 44 42 40 38\n"
         "vol 36 34 32 30 28 26\n"
         "vol 24 24 24 24 24 24\n"},
        {"L01 and L00 after G04 and H48: G's memory, not H's",
         {cell(0, kC4, kNoVolume, 'H', 0x48), cell(1, kD4, kNoVolume, 'G', 0x04), cell(2, kNoNote, kNoVolume, 'L', 0x01),
          cell(3, kNoNote, kNoVolume, 'L', 0x00)},
         "period 1712 1712 1712 1712 1712 1712\n"
         "period 1712 1712 1696 1680 1664 1648\n"
         "period 1632 1632 1616 1600 1584 1568\n"
         "period 1552 1552 1536 1524 1524 1524\n"
         "period 1524 1524 1524 1524 1524 1524\n"
         "vol 48 48 48 48 48 48\n"
         "vol 48 48 48 48 48 48\n"
         "vol 48 47 46 45 44 43\n"
         "vol 42 41 40 39 38 37\n"
         "vol 36 36 36 36 36 36\n"},
    });
}

// S2x: the finetune, C2SPD from the table, taking effect for the cell's own note. It stays with
// the voice until an instrument change loads the instrument's own.
TEST(EffectTable, S2_Finetune) {
    check_tick_cases({
        {"S20, the same instrument again, S2F, S28",
         {cell(0, kC4, kNoVolume, 'S', 0x20), cell(1, kC4, kNoVolume), cell(2, kC4, kNoVolume, 'S', 0x2F),
          cell(3, kC4, kNoVolume, 'S', 0x28)},
         "c2spd 7895\n"
         "c2spd 7895\n"
         "c2spd 8757\n"
         "c2spd 8363\n"
         "period 1813\n"
         "period 1813\n"
         "period 1634\n"
         "period 1712\n"
         "freq 7896\n"
         "freq 7896\n"
         "freq 8761\n"
         "freq 8362\n",
         1},
    });
}

}  // namespace
