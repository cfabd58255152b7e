// The music player: five operations (initialise, load module, start, stop, shut down) and the
// reader's two calls above them. Playback runs from the card's interrupt; a single playing
// flag, set by start once everything is ready and cleared first by stop, says whether the
// handler runs the sequencer.
#pragma once

#include <cstdint>

// Every piece of the player's state back to its value at program load: no card, no module,
// empty tables, no handler installed, nothing placed in memory. (A song start is not this: it
// keeps some of the sequencer's values from one song to the next.)
void music_reset();
void detect_reset();

void start_module(const char* file_name);
void stop_music();
// The file name of the module last started while music plays; "none" otherwise.
const char* playing_module_name();

// The player's own data area: the DMA area and the DMA test's byte.
bool player_areas_init();
void player_initialise();
void player_start();
void player_stop();
void player_shut_down();

// Detection from the environment and by probing; the card found goes into `card`.
void detect_card();
// Sound Blaster detection alone: true with port, IRQ, DMA (and mono mode where the card or
// the environment says so) in `card`.
bool detect_blaster();

// The environment values: fields found, each `kNotFound` when absent.
constexpr uint16_t kNotFound = 0xFFFF;
struct EnvSlots {
    uint16_t port = kNotFound;
    uint16_t irq = kNotFound;
    uint16_t dma = kNotFound;
    uint16_t type = kNotFound;
};
// The value of environment variable `name` in the program's environment block, found byte by
// byte: `name` followed by '=' (letters compared without regard to case, up to `folded`
// letters), the first match taken. False when absent.
bool environment_value(const char* name, unsigned folded, char* value, unsigned capacity);
void parse_blaster(const char* value, EnvSlots& slots);
// ULTRASND: the first three digits are the port (as hexadecimal nibbles), then single digits
// give the DMA channel, one skipped field and the IRQ; anything else is skipped.
void parse_ultrasnd(const char* value, EnvSlots& slots);
// Gravis UltraSound detection alone: true with the port in `card`.
bool detect_gus();
