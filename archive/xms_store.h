// The program's layer over the XMS driver: one block held from start-up to quit.
#pragma once

#include <cstdint>

constexpr uint16_t kNoXmsHandle = 0xFFFF;

extern uint32_t xms_entry;   // the driver's far entry point, segment in the high word
extern uint16_t xms_handle;  // the block, or kNoXmsHandle

// No driver and no block, as at program load.
void xms_store_reset();
// Asks the multiplex interrupt for a driver; on success stores its entry point, calls its
// version function once and returns true.
bool xms_detect();
// Largest free block in KB.
uint16_t xms_query_free();
// Allocates `kb` KB; returns the handle or kNoXmsHandle when the driver refuses.
uint16_t xms_allocate(uint16_t kb);
// Copies `length` bytes (even) with the move record. Handle 0 addresses conventional memory
// by segment:offset (segment in the high word). The driver's answer is not examined.
void xms_move(uint32_t length, uint16_t source_handle, uint32_t source_offset,
              uint16_t dest_handle, uint32_t dest_offset);
void xms_free(uint16_t handle);
