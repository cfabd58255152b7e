// The SVGA selection screen of the first run: what the probes recognise, as a hint, and the
// chipsets of the chipset table (pc/svga.h) to choose from.
#pragma once

#include <cstdint>

// Shows the screen and waits for the user's key. Returns false when the user leaves with Esc
// (the screen is then in text mode); otherwise sets `index` and `mode`.
bool choose_chipset(uint8_t* index, uint16_t* mode);

// The chipset tests in their order: the name of the first chipset that answers, or nullptr.
const char* detect_chipset();
