// S3M modules as the player reads them: the whole file in one module image, read in place,
// and the pattern the sequencer plays unpacked into the row buffer.
//
// Nothing in a module is trusted: every read of the image goes through the checked readers
// below, which give 0 for anything outside it, and an order entry, pattern or instrument that
// does not exist is skipped or gives nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr uint32_t kMaxModuleSize = 4u << 20;  // a larger file is refused
constexpr unsigned kRowBufferChannels = 32;
constexpr unsigned kRows = 64;
constexpr unsigned kCellBytes = 5;

extern std::vector<uint8_t> module_image;
extern bool module_present;
extern uint8_t row_buffer[kRowBufferChannels * kRows * kCellBytes];

// No module, an empty row buffer and no transfer buffer, as at program load.
void module_reset();
// The buffer in conventional memory that DOS reads the file into, 32 KB at a time.
bool module_areas_init();
// Loads the module file `name` (an ASCIIZ DOS name in conventional memory) through DOS.
// Returns false, with no module present, when it cannot be opened or is too large. With a
// Gravis UltraSound detected, the samples then go into its memory.
bool load_module(const char* name);
// The same from bytes in memory (for the tools and tests).
bool load_module_bytes(const uint8_t* data, size_t size);

uint8_t module_u8(uint32_t offset);
uint16_t module_u16(uint32_t offset);
uint32_t module_u32(uint32_t offset);

// Header fields.
unsigned order_count();
unsigned instrument_count();
unsigned pattern_count();
uint8_t order_entry(unsigned position);
// The instrument header's offset in the image, or 0 for an instrument that does not exist
// (numbers count from 1).
uint32_t instrument_header(unsigned instrument);
// The offset of a sample's first byte in the image.
uint32_t sample_offset(uint32_t header);

// Fills the row buffer with pattern `pattern` (all 0FFh when it does not exist).
void unpack_pattern(unsigned pattern);
inline uint8_t* cell(unsigned channel, unsigned row) { return row_buffer + 320 * channel + 5 * row; }

// Gravis UltraSound preparation, at the end of loading: in instrument order, each sampled
// instrument's bytes are made signed in place and handed to `upload` at a running card address
// from 0, and that address is written into the instrument header's bytes 0Ch..0Fh. Samples
// that reach outside the image give only the bytes inside it.
void prepare_gus_samples(void (*upload)(uint32_t card_address, const uint8_t* data, uint32_t length));
