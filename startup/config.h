// The configuration file QP#67.CFG and the configure step of start-up.
#pragma once

#include <cstdint>

constexpr uint8_t kUnlockValue = 0x67;  // byte 4 of the file that opens the hidden page (67h)

// Reads the configuration (a missing file is a first run), extracts the module files when
// music is enabled, and sets the 640x480x256 mode of the configured chipset.
void configure();
