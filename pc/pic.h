// The two 8259 interrupt controllers: IRQ 0-7 on the first, 8-15 on the second, which reaches
// the first through its IRQ 2. Writing the end-of-interrupt command to a controller's command
// port ends the request it is serving; an interrupt on IRQ 8-15 is served by both and needs the
// command at both. The data port reads and writes the mask (a set bit holds the line off).
#pragma once

#include <cstdint>

constexpr uint16_t kPic1Command = 0x20, kPic1Data = 0x21;  // IRQ 0-7
constexpr uint16_t kPic2Command = 0xA0, kPic2Data = 0xA1;  // IRQ 8-15
constexpr uint8_t kPicEndOfInterrupt = 0x20;              // non-specific end of interrupt
