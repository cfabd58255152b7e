// The issue's built-in data as the reader and the tools find it in a program file's load
// image: the fixed stream table and file names, the article offset and item-kind tables, the
// cel directory and the menu text. Every chunk is checked to lie inside the image before any
// pointer to it is handed out.
#pragma once

#include <cstddef>
#include <cstdint>

#include "data/layout.h"

struct IssueData {
    const uint8_t* streams = nullptr;           // fixed stream table, 8 x 32-bit
    const char* names[layout::kFileNameCount];  // file names, each 0-terminated
    const uint8_t* offsets = nullptr;           // article offset table, 487 x 32-bit
    const uint8_t* kinds = nullptr;             // item-kind table, 487 bytes
    const uint8_t* cels = nullptr;              // cel directory
    unsigned cel_count = 0;
    const uint8_t* menu = nullptr;  // menu text, 0-terminated inside the chunk
    uint32_t menu_size = 0;         // bytes before the 0
    // Optional chunks: null when the issue has none.
    const uint8_t* font = nullptr;        // 4,096 bytes
    const uint8_t* buttons = nullptr;     // the button image store
    uint32_t buttons_size = 0;
    const uint8_t* background_palette = nullptr;  // 768 bytes
    const uint8_t* cursors = nullptr;  // arrow, previous label, next label, disk: 256 bytes each
    const uint8_t* cover = nullptr;    // 4,000 bytes of text screen
    const uint8_t* music_text = nullptr;     // 0-terminated inside its chunk
    const uint8_t* music_flags = nullptr;    // 20 bytes
    const uint8_t* music_message = nullptr;  // 0-terminated inside its chunk
    const uint8_t* magazine_name = nullptr;  // 0-terminated inside its chunk: the contents header's name
};

// Whether the load image starts its data with our data directory.
bool issue_has_directory(const uint8_t* image, size_t image_size);

// Finds the chunk with `tag`; returns false when the directory has none or it lies outside.
bool issue_chunk(const uint8_t* image, size_t image_size, const char tag[4], const uint8_t** data,
                 uint32_t* size);

// Fills `out` from a load image. Returns nullptr on success, else a one-line reason.
const char* issue_data_open(const uint8_t* image, size_t image_size, IssueData* out);

// Table reads.
int32_t archive_back_offset(const IssueData& d);
uint32_t fixed_stream_offset(const IssueData& d, layout::FixedStream which);
uint8_t item_kind(const IssueData& d, unsigned item);
uint32_t item_offset(const IssueData& d, unsigned item);
const uint8_t* cel_entry(const IssueData& d, unsigned n);  // key (12 bytes) then offset

// MZ executable header, as far as loading the image goes.
struct MzInfo {
    uint32_t header_size;      // bytes
    uint32_t load_image_size;  // bytes behind the header that DOS loads
    uint16_t initial_cs, initial_ip;
};
// Returns nullptr when `header` (the first bytes of a file of `file_size` bytes) is an MZ
// header whose load image lies inside the file; else a one-line reason.
const char* mz_parse(const uint8_t* header, size_t available, uint64_t file_size, MzInfo* out);
