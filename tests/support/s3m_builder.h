// Builds small S3M modules in code, from a table of cells, for tests of the player.
//
// It is a writer of its own, apart from qpmake's (tools/qpmake/music.cpp), on purpose: the tests
// check the player and qpmake's modules with it, so a fault in one writer's packing shows up
// against the other instead of being shared. Both take the file's layout and fixed values from
// music/s3m_format.h.
#pragma once

#include <cstdint>
#include <vector>

#include "music/s3m_format.h"

struct S3mCell {
    unsigned row, channel;
    uint8_t note = 0xFF, instrument = 0, volume = 0xFF, command = 0xFF, info = 0;
};

struct S3mLayout {
    uint8_t speed = 6, tempo = 125, global_volume = 64, master_volume = 0xB0;
    std::vector<uint8_t> orders = {0, 255};
    std::vector<std::vector<S3mCell>> patterns = {{}};
    unsigned channels = 4;  // channel settings 0..channels-1 on, the rest unused
    unsigned instruments = 1;
    uint32_t sample_length = 1000, loop_begin = 0, loop_end = 0;  // loop_end 0: no loop
    std::vector<uint8_t> sample_data;  // every instrument's bytes (unsigned); empty: a fixed ripple
    uint16_t c2spd = 8363;
    uint8_t default_volume = 48;
};

std::vector<uint8_t> build_s3m(const S3mLayout& layout);

// The S3M note for an octave and semitone, and command letters.
inline uint8_t note(unsigned octave, unsigned semitone) { return static_cast<uint8_t>(octave << 4 | semitone); }
inline uint8_t cmd(char letter) { return s3m::effect(letter); }
