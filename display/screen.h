// The screen driver: video modes and access to the frame buffer.
#pragma once

#include <cstdint>

// BIOS video service 00h: sets mode `m` (03h, 12h or 13h).
void set_bios_mode(uint8_t m);
