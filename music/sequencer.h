// The pattern sequencer: the song's position and timing, each row read into the voices with
// the commands' memories, and the voice table the output drivers read.
#pragma once

#include <cstdint>

#include "music/s3m_format.h"

constexpr unsigned kVoices = 32;
constexpr uint8_t kNone = 0xFF;
constexpr uint8_t kRowStart = 0xFE;  // row markers
constexpr uint8_t kRowJump = 0xFD;

struct Song {
    bool playing = false;
    uint8_t output_mode = 2;  // 0 mono, 2 pseudo-stereo
    uint8_t voice_count = 0;
    uint8_t speed = 6, tempo = 125;
    uint8_t global_volume = 64, initial_global_volume = 64, master_volume = 48;
    uint8_t table_volume = 64;  // the global volume the Sound Blaster's output table was built for
    uint16_t mixing_rate = 22050;
    uint32_t samples_per_tick = 0, samples_to_tick = 0;
    uint8_t tick_counter = 0;
    int order_position = -1;
    uint8_t row = kRowStart;
    bool break_flag = false;
    uint8_t pattern_delay = 0;
    uint8_t loop_start_row = 0;
    int8_t loop_counter = -2;
    uint8_t pattern = 0;      // the pattern in the row buffer
    unsigned rows_read = 0;   // rows read since the song started (for the loop rule below)
    unsigned loop_row_seen = ~0u;  // the row whose SBx was already counted
};

struct Voice {
    uint32_t sample = 0;     // offset of the sample's first byte in the module image
    uint32_t step = 0;       // 16.16 frames of sample per output frame
    int32_t position = -1;   // -1: stopped
    uint16_t fraction = 0;
    uint32_t sample_end = 0, loop_length = 0;
    uint8_t loop = 0;
    uint8_t pan = 0;
    uint32_t frequency = 0;
    uint16_t c2spd = 8363;
    uint8_t volume = 64, base_volume = 64, default_volume = 64;
    uint16_t period = 1, target = 0;
    uint8_t note = kNone, glissando_note = kNone;
    uint16_t glissando_threshold = 0;
    uint8_t instrument = kNone;
    uint8_t effect = 0, info = 0;
    uint8_t memory[26] = {};  // each command's last info, in memory_slot order
    uint8_t events = 0;       // bit 0 note started, bit 1 portamento, bit 2 position set
    uint8_t setting = 0;
    uint8_t vibrato_position = 0, tremolo_position = 0;
    uint8_t vibrato_waveform = 0, tremolo_waveform = 0;
    bool glissando = false;
    uint8_t arpeggio_phase = 0;
    uint8_t retrigger = 0;
    uint8_t counter = 0;      // SCx / SDx
    uint8_t tremor_on = 0, tremor_off = 0;
    int32_t tremor_position = 0;
    bool delayed_note = false;  // a note delay waits to start the cell's note
    uint8_t fine_whole = 0, fine_fraction = 0, fine_accumulator = 0;
    uint8_t last_volume = 0;
};

// Where a command keeps its memory in Voice::memory: one slot a letter, and F shares E's.
constexpr unsigned memory_slot(uint8_t command) {
    return command == s3m::effect('F') ? s3m::effect('E') - 1u : command - 1u;
}

enum EventFlag : uint8_t { kNoteStarted = 1, kPortamento = 2, kPositionSet = 4 };

// Set in a voice's channel setting for the second voice of a pseudo-stereo pair.
constexpr uint8_t kDuplicateVoice = 0x40;

extern Song song;
extern Voice voices[kVoices];

// Called once for every row read, with the order position, pattern and row (for tracing).
extern void (*on_row_read)(int order_position, unsigned pattern, unsigned row);

// The song, the voices, the period table and the row hook back to their values at program
// load (the song start below keeps some of them from one song to the next).
void sequencer_reset();
void build_period_table();
void start_song();
// One tick boundary: the tick pass, and the next row when the row's ticks are done.
void tick_boundary();
uint32_t period_numerator(uint8_t note);
void set_frequency(Voice& v, uint16_t period);
void set_period_from_note(Voice& v, uint32_t numerator);
// The tick length in seconds at the current tempo.
double tick_seconds();
// The first step of a started song: order 0 loaded, the first row read at the next boundary.
void song_first_step();
// A note delay's end: the state the cell gave the voice takes over.
void install_delayed_note(unsigned voice);
