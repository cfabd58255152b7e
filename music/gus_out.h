// The Gravis UltraSound output. The card's synthesiser mixes: the samples go into its memory
// when a module is loaded, each player voice is the card voice of the same number, and the
// system timer, reprogrammed to 64 interrupts a tick, paces the sequencer. At each tick every
// voice's volume, pan and frequency are written and the voices that begin a note are started.
#pragma once

#include <cstdint>

// The tick divider back to its value at program load.
void gus_output_reset();

// Present when the card's memory keeps a byte: reset, released, 0AAh written at 0 and 55h at
// 100h, and address 0 read back as anything but 0FFh.
bool gus_probe(uint16_t port);
// Reset and set up for 32 active voices, every voice stopped at volume 0.
void gus_initialise_card(uint16_t port);
// Copies `count` bytes into card memory from `card_address` on.
void gus_upload(uint32_t card_address, const uint8_t* data, uint32_t count);

// The timer interrupt at 64 times the tick rate: divisor 46,600 div tempo.
uint16_t tick_timer_divisor(uint8_t tempo);
void program_tick_timer(uint8_t tempo);
// Channel 0 back to 18.2 interrupts a second and channel 2 to its usual tone.
void restore_timer();
// The handler on interrupt 08h: one render step on every 64th interrupt while playing.
void gus_timer_handler();
// The sequencer's step on this card: one tick boundary and the voices' update.
void gus_render_step();

// The 16-bit GF1 volume for voice volume k (0..64) at the module's initial global volume.
uint16_t gus_written_volume(unsigned k);
void update_voices();
void gus_stop_voice(unsigned v);
