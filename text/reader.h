// A program file opened for inspection by the tools: header, built-in data and archive.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "data/issue_data.h"
#include "data/program_file.h"

struct ProgramFile {
    std::vector<uint8_t> bytes;  // the whole file
    MzInfo mz{};
    uint64_t archive_start = 0;  // found from the end by the archive back-offset, as the reader does
    uint64_t archive_size = 0;
    IssueData data;
    bool stored_layout = false;  // no data directory: the pieces were found by their content
    unsigned missing = 0;        // pieces the locator did not find (bits of MissingPiece)
    ArchivePlace archive;        // where the archive lies, and the bytes behind it
};

// Reads and checks a program file. Returns false with a one-line reason when it is missing,
// not a program file of this layout, or its tables do not fit it.
bool open_program_file(const std::string& path, ProgramFile& file, std::string& error);

// The most a stream may decode to in the tools; a stream that goes on is stopped there.
constexpr uint64_t kMaxStreamOutput = uint64_t{256} << 20;

using StreamSink = void (*)(const uint8_t* block, size_t length, void* param);

// Decodes one stream held in memory, handing the output to `sink` block by block, so that
// memory stays bounded whatever it decodes to. Stops with an error once more than `limit` bytes
// have come out. `total` receives the bytes delivered, `packed` the stream's compressed length.
bool explode_to_sink(const uint8_t* data, size_t size, StreamSink sink, void* param, std::string& error,
                     uint64_t limit = kMaxStreamOutput, uint64_t* total = nullptr, size_t* packed = nullptr);

// The same for the stream that starts at `offset` in the archive.
bool extract_to_sink(const ProgramFile& file, uint64_t offset, StreamSink sink, void* param, std::string& error,
                     uint64_t limit = kMaxStreamOutput, uint64_t* total = nullptr);

// Decodes the stream that starts at `offset` in the archive. Returns false with a reason when
// the offset lies outside the archive or the stream is damaged; `packed` receives the stream's
// compressed length.
bool extract_stream(const ProgramFile& file, uint64_t offset, std::vector<uint8_t>& out,
                    std::string& error, size_t* packed = nullptr);

// The menu line of item `index` as UTF-8, control bytes dropped and trailing spaces trimmed.
std::string menu_title(const ProgramFile& file, unsigned index);
