// The program's data areas: fixed pieces of conventional memory behind the load image, handed
// out once at start-up and kept for the whole run (DOS reads and writes, and the XMS driver,
// reach them by their real-mode address).
#pragma once

#include <cstdint>

// Sets the first free paragraph (the one behind the load image) and forgets earlier areas.
void data_areas_reset(uint16_t first_segment);
// A paragraph-aligned area of `bytes` bytes, zero-filled; nullptr when memory is exhausted.
uint8_t* data_area(uint32_t bytes);
// The paragraph behind the last area handed out.
uint16_t data_areas_end();
