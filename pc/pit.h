// The 8253/8254 timer: channel 0 drives interrupt 08h (IRQ 0), channel 2 the speaker. A
// divisor of 65,536 (written as 0) gives the BIOS's 18.2 interrupts a second.
#pragma once

#include <cstdint>

constexpr uint16_t kPitChannel0 = 0x40, kPitChannel2 = 0x42, kPitControl = 0x43;
constexpr uint32_t kPitClockHz = 1193182;
