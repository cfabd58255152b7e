// Sound Blaster mixing: every voice is mixed in software through lookup tables into 8-bit
// unsigned samples, mono, or interleaved pairs in pseudo-stereo mode.
//
//   volume table  V(v, s) = ((s * v) >> 6) + 128 - 2v: a sample scaled around the centre 128
//   pan table     for pan p and byte b: G(g(15 - p), b), then G(g(p), b), with g(0) = 0 and
//                 g(k) = 4k + 4; pan 0 puts a voice into the first byte of a pair, 15 the second
//   output table  folds the sum of all voices for one output byte back into a byte, with the
//                 gain of master and global volume and clipping at 0 and 255
#pragma once

#include <cstdint>

constexpr unsigned kMixWords = 1024;

extern uint8_t volume_table[65][256];
extern uint16_t pan_table[16][256][2];
extern uint8_t output_table[8192];
extern uint16_t mix_buffer[kMixWords];

void mix_reset();  // the tables and the mix buffer back to zero, as at program load
void build_volume_tables();  // the volume and pan tables
void build_output_table();   // from the song's voice count, master and global volume
// Mixes `frames` frames of every voice into the mix buffer from frame `at` on.
void mix(unsigned at, unsigned frames);
// Converts the whole mix buffer into `out` (1024 bytes) through the output table.
void convert_block(uint8_t* out);

// One render step of the Sound Blaster path: 1024 bytes of output (1024 mono frames or 512
// stereo pairs), with every tick boundary that falls inside them.
void render_block(uint8_t* out);
