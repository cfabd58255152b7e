// The mouse driver (interrupt 33h), polled.
#pragma once

#include <cstdint>

// The buttons the driver reports now (bit 0 left, bit 1 right), 0 without a mouse.
uint16_t mouse_buttons();
