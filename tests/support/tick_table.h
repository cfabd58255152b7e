// Per-tick tables of the sequencer: a small module built from cells, played tick by tick with no
// card, and the voice and song state after every tick boundary written as text, one line a row.
//
// An expected table is the text itself. Each line is a field (with ":n" for voice n, voice 0
// otherwise) and that field's values at the row's ticks: tick 0 is the state once the row was
// read, then one value after each further tick pass. The k-th line of a field is the k-th row
// played (a row repeated by a pattern delay counts again). The row's last pass runs in the
// boundary that reads the next row, so its effect shows in the next line's first value.
//
// Fields of a voice: period, freq (Hz), vol, base (the tremolo's base volume), pan, pos (the
// sample position), c2spd. Fields of the song: speed, tempo, spt (samples per tick), order and row (of the row read last),
// gvol (current global volume), out (the Sound Blaster output table's byte for a sum of 768).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/s3m_builder.h"

struct TickCase {
    const char* what;              // what the case shows, in a line
    std::vector<S3mCell> cells;    // pattern 0 (further patterns are empty)
    const char* expected;          // the table, as above
    uint8_t speed = 6;
    uint8_t mode = 0;              // 0 mono, 2 pseudo-stereo
    int32_t playing = 0;           // frames a sounding voice moves on in each tick (the mixer's part)
    std::vector<uint8_t> orders = {0, 255};
    unsigned patterns = 1;
    unsigned instruments = 1;
};

// The table that the case's module produces, in the lines and fields its expected table asks for.
std::string tick_trace(const TickCase& c);

// Runs every case and compares its table.
void check_tick_cases(const std::vector<TickCase>& cases);

constexpr uint8_t kNoNote = 0xFF, kNoVolume = 0xFF, kNoteOff = 254;

// A cell of channel `channel`: a note plays instrument 1; command 0 is none.
inline S3mCell cell(unsigned row, uint8_t note, uint8_t volume, char command = 0, uint8_t info = 0, unsigned channel = 0) {
    return S3mCell{row, channel, note, static_cast<uint8_t>(note == kNoNote ? 0 : 1), volume,
                   static_cast<uint8_t>(command ? cmd(command) : 0xFF), info};
}
constexpr uint8_t kC4 = 0x40, kD4 = 0x42, kE4 = 0x44, kB4 = 0x4B, kB9 = 0x9B;  // notes: octave, semitone
