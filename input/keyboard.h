// Keyboard reading and the timed wait, all polled.
#pragma once

#include <cstdint>

#include "pc/keys.h"

struct Key {
    uint8_t character;  // 0 for an extended key
    uint8_t scan;       // the extended key's scan code (0 for an ordinary character)
};

bool key_waiting();        // BIOS keyboard status; the key stays in the buffer
Key read_key();            // DOS read character without echo, both halves of an extended key
void flush_keys();         // DOS flush, no follow-up function
uint16_t wait_for_key();   // BIOS read key

// The clock value: seconds * 128 + hundredths / 2, from the DOS time of day.
uint16_t clock_value();
// Waits until more than `units` clock values have passed (counted across minutes, 7,680 a
// minute), a key is pressed (and consumed) or, with a mouse, a button is down.
void wait_key_or_click(unsigned units);
