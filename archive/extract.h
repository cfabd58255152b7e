// Stream extraction: every archive stream is read by opening the program file by name,
// seeking from its end to the archive start and on to the stream, and running the decoder
// with the program's read source and one write sink.
#pragma once

#include <cstdint>

#include "archive/explode.h"

constexpr uint32_t kArticleBufferSize = 65536;
constexpr uint32_t kArticleTextMax = kArticleBufferSize - 1;  // the most of an article kept: a 0 byte follows it
constexpr unsigned kPageTableEntries = 100;

extern int program_handle;       // the program file, open only during one extraction
extern int output_handle;        // the file a file sink writes to
extern uint8_t* article_buffer;  // 65,536 bytes
extern uint16_t article_fill;    // bytes delivered into the article buffer so far
extern uint16_t* page_table;     // article page starts, filled by the page split
extern ExplodeWork* work_area;

// The handles closed and the buffers forgotten, as at program load.
void extraction_reset();
// Allocates the buffers above in the program's data areas. False when memory is short.
bool extraction_areas_init();

// The read source: one DOS read from the program file; 0 at its end or on an error.
unsigned read_source(uint8_t* buffer, unsigned count, void* param);

// The write sinks that belong to the archive.
void article_buffer_sink(const uint8_t* block, uint16_t length, void* param);
void file_sink(const uint8_t* block, uint16_t length, void* param);
void file_progress_sink(const uint8_t* block, uint16_t length, void* param);

// Opens the program file and seeks to the archive start and on by `offset` (steps 1 to 3).
// False when the program file cannot be opened; nothing is then left open.
bool program_file_seek(uint32_t offset);
// Runs the decoder from the current position into `sink` and closes the program file.
int program_file_explode(ExplodeWrite sink);

// The whole extraction of the stream at archive offset `offset`.
int stream_extract(uint32_t offset, ExplodeWrite sink);
// A cel's stream: the archive start, then the cel bank base, then the cel's own offset.
int stream_extract_cel(uint32_t relative_offset, ExplodeWrite sink);

// Loads the article at `offset` into the article buffer, 0-terminated, and splits it into pages.
void article_load(uint32_t offset);
