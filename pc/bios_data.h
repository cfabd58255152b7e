// The BIOS data area at 0040:0000, by linear address.
#pragma once

#include <cstdint>

constexpr uint32_t kBiosEquipment = 0x410;
constexpr uint32_t kBiosKeyHead = 0x41A;      // offset from 400h of the next key to read
constexpr uint32_t kBiosKeyTail = 0x41C;      // offset from 400h where the next key goes
constexpr uint32_t kBiosKeyBuffer = 0x41E;    // 16 words: character, then scan code
constexpr uint32_t kBiosVideoMode = 0x449;
constexpr uint32_t kBiosScreenColumns = 0x44A;
constexpr uint32_t kBiosCursorColumn = 0x450;  // page 0's cursor: column, then row
constexpr uint32_t kBiosCursorRow = 0x451;
constexpr uint32_t kBiosTickCount = 0x46C;    // 32 bits: timer ticks since midnight (18.2 a second)
constexpr uint32_t kBiosMidnight = 0x470;     // set when the tick count passes midnight
