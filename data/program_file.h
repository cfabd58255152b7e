// A program file's parts as the reader finds them: the load image with the issue's data in it,
// and the archive behind it. The archive is found from the file's end by the back-offset; a
// file that has gained bytes behind its archive (padding to a block, an old file archiver's
// trailer) has its archive at the end of the load image instead, when its regions are there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "data/issue_data.h"
#include "data/locate.h"

// Where the archive lies behind the load image.
struct ArchivePlace {
    uint64_t start = 0;     // from the end of the load image
    uint64_t size = 0;      // the back-offset's length
    uint64_t appended = 0;  // bytes behind the archive, which the reader ignores
    bool unclear = false;   // bytes seem to be appended, but the archive was not found behind the
                            // image: it is read from the file's end, as the format says
};

// Finds the archive of the issue `d` in the `behind.size` bytes behind the load image. Returns
// nullptr, or a one-line reason when the back-offset does not fit.
const char* archive_place(const IssueData& d, const ArchiveProbe& behind, ArchivePlace* out);

// Whether the archive's regions start at `start` (from the end of the load image): the marks
// "QP" of regions 0 and 1, and a stream header at every other stream of the fixed table.
bool archive_regions_at(const IssueData& d, const ArchiveProbe& behind, uint64_t start);

// A probe over bytes held in memory: `data` is the first byte behind the load image.
struct BufferProbe {
    const uint8_t* data = nullptr;
    uint64_t size = 0;
};
ArchiveProbe buffer_probe(const BufferProbe* bytes);

// A whole program file held in memory, opened as the reader opens it.
struct ProgramBytes {
    MzInfo mz{};
    uint64_t image_end = 0;  // the header and the load image
    IssueData data;
    unsigned missing = 0;  // pieces lent by the sample issue (bits of MissingPiece)
    ArchivePlace archive;
    BufferProbe behind;   // the bytes behind the load image
    bool stored_layout = false;
    bool tables_found = false;  // the issue's data was found; a failure is then the archive's
};
// Returns nullptr, or a one-line reason: not a DOS program, the locator's reason, or an archive
// that does not fit. `out` keeps pointers into `file`.
const char* program_bytes_open(const uint8_t* file, size_t size, ProgramBytes* out);

// What the user should hear about a program file that opens, a line each, for the host's and
// the tools' messages: bytes behind the archive, a damaged cel directory.
std::vector<std::string> program_file_notes(const ArchivePlace& archive, unsigned missing);
