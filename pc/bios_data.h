// The BIOS data area at 0040:0000, by linear address.
#pragma once

#include <cstdint>

constexpr uint32_t kBiosTickCount = 0x46C;  // 32 bits: timer ticks since midnight (18.2 a second)
