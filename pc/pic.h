// The two 8259 interrupt controllers: IRQ 0-7 on the first, 8-15 on the second. Writing the
// end-of-interrupt command to a controller's command port ends the request it is serving; the
// data port reads and writes its mask (a set bit holds the line off).
#pragma once

#include <cstdint>

constexpr uint16_t kPic1Command = 0x20, kPic1Data = 0x21;  // IRQ 0-7
constexpr uint16_t kPic2Command = 0xA0, kPic2Data = 0xA1;  // IRQ 8-15
constexpr uint8_t kPicEndOfInterrupt = 0x20;              // non-specific end of interrupt
