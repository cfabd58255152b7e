/*
 * Hands out memory by moving one segment number upward; a single area is never given back.
 */
#include "startup/memory.h"

#include <cstring>

#include "pc/machine.h"

namespace {
uint16_t next_segment = 0;
}

void data_areas_reset(uint16_t first_segment) { next_segment = first_segment; }

uint8_t* data_area(uint32_t bytes) {
    uint8_t* p = pc_ptr(next_segment, 0, bytes);
    if (!p) return nullptr;
    std::memset(p, 0, bytes);
    // Rounds up to whole paragraphs: 17 bytes take 2.
    next_segment = static_cast<uint16_t>(next_segment + (bytes + 15) / 16);
    return p;
}

uint16_t data_areas_end() { return next_segment; }
