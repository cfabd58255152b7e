// The player's detection of its sound card, run by each initialise; the first run's quick
// probes are apart (music/first_run_probe.h).
#pragma once

#include <cstdint>

// The test byte and the no-card message in the player's data area, and their reset.
bool card_detect_areas_init();
void card_detect_reset();

// Passes of a short loop over one timer tick: a fast machine mixes at 22,050 Hz.
uint32_t speed_test();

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
