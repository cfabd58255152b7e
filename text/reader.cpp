/*
 * Loads a magazine program file into memory, unpacks compressed streams from the archive inside
 * it, and reads menu titles from its tables. A ProgramFile must be opened first, since the other
 * calls that take one rely on the bytes, sizes and offsets set then. Extraction checks the archive
 * offset, then runs the decoder through two callbacks that share one Limited record, so that input
 * stays within the buffer and output within a limit. Failures come back as false with a reason in
 * the error string.
 */
#include "text/reader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "archive/explode.h"
#include "data/locate.h"
#include "data/program_file.h"
#include "data/text_format.h"
#include "pc/cwi2.h"
#include "base/files.h"

// On failure f may already hold the new file's bytes while its other fields are left as they were,
// so f is usable only after true.
bool open_program_file(const std::string& path, ProgramFile& f, std::string& error) {
    if (!read_whole_file(path, f.bytes, error)) return false;
    ProgramBytes opened;
    if (const char* why = program_bytes_open(f.bytes.data(), f.bytes.size(), &opened)) {
        error = path + ": " + (opened.image_end && !opened.tables_found ? "not a magazine program file: " : "") + why;
        return false;
    }
    f.mz = opened.mz;
    f.data = opened.data;
    f.missing = opened.missing;
    f.stored_layout = opened.stored_layout;
    f.archive = opened.archive;
    f.archive_size = opened.archive.size;
    // The archive's start is counted from the end of the program image; the sum makes it an offset
    // into f.bytes.
    f.archive_start = opened.image_end + opened.archive.start;
    return true;
}

namespace {

struct Limited {
    const uint8_t* data;
    size_t size, at;
    StreamSink sink;
    void* param;
    uint64_t limit, total;
    bool over;
};

unsigned limited_read(uint8_t* buffer, unsigned count, void* p) {
    auto& l = *static_cast<Limited*>(p);
    if (l.over) return 0;  // ends the input: the decoder stops at once
    const size_t n = std::min<size_t>(count, l.size - l.at);
    std::memcpy(buffer, l.data + l.at, n);
    l.at += n;
    return static_cast<unsigned>(n);
}

void limited_write(const uint8_t* block, uint16_t length, void* p) {
    auto& l = *static_cast<Limited*>(p);
    if (l.over) return;
    // A block that would pass the limit is dropped whole, and output of exactly the limit is
    // accepted. With a limit of 10000 and blocks of 4096, the third is refused and total stays
    // 8192.
    if (l.total + length > l.limit) {
        l.over = true;
        return;
    }
    l.total += length;
    if (length) l.sink(block, length, l.param);
}

std::string offset_text(uint64_t offset) {
    char b[32];
    snprintf(b, sizeof b, "0x%llX", static_cast<unsigned long long>(offset));
    return b;
}

void append_sink(const uint8_t* block, size_t length, void* param) {
    auto& out = *static_cast<std::vector<uint8_t>*>(param);
    out.insert(out.end(), block, block + length);
}

}  // namespace

// The sink gets blocks as they are decoded, so it may hold partial output when this returns false;
// total and packed are filled in either way.
bool explode_to_sink(const uint8_t* data, size_t size, StreamSink sink, void* param, std::string& error,
                     uint64_t limit, uint64_t* total, size_t* packed) {
    Limited l{data, size, 0, sink, param, limit, 0, false};
    auto work = std::make_unique<ExplodeWork>();
    size_t consumed = 0;
    const int result = explode_measured(limited_read, limited_write, work.get(), &l, &consumed);
    if (total) *total = l.total;
    if (packed) *packed = consumed;
    // Tested before the decoder's result, because the input cut off at the limit could otherwise
    // be reported as a damaged stream.
    if (l.over) {
        error = "the stream decodes to more than " + std::to_string(limit) + " bytes; stopped there";
        return false;
    }
    if (result != EXPLODE_OK) {
        error = std::string("damaged stream: ") + explode_result_text(result);
        return false;
    }
    return true;
}

bool extract_to_sink(const ProgramFile& f, uint64_t offset, StreamSink sink, void* param, std::string& error,
                     uint64_t limit, uint64_t* total) {
    // Also keeps the subtraction below from wrapping round.
    if (offset >= f.archive_size) {
        error = "archive offset " + offset_text(offset) + " lies outside the archive";
        return false;
    }
    const uint8_t* start = f.bytes.data() + f.archive_start + offset;
    return explode_to_sink(start, static_cast<size_t>(f.archive_size - offset), sink, param, error, limit, total);
}

bool extract_stream(const ProgramFile& f, uint64_t offset, std::vector<uint8_t>& out,
                    std::string& error, size_t* packed) {
    out.clear();
    if (offset >= f.archive_size) {
        error = "archive offset " + offset_text(offset) + " lies outside the archive";
        return false;
    }
    const uint8_t* start = f.bytes.data() + f.archive_start + offset;
    return explode_to_sink(start, static_cast<size_t>(f.archive_size - offset), append_sink, &out, error,
                           kMaxStreamOutput, nullptr, packed);
}

std::string menu_title(const ProgramFile& f, unsigned index) {
    const uint32_t at = index * layout::kMenuLineBytes;
    // Only the glyphs need to lie inside the menu, not the whole line.
    if (at + layout::kMenuGlyphs > f.data.menu_size) return "";
    std::string text;
    const uint8_t* line = f.data.menu + at;
    for (unsigned i = 0; i < layout::kMenuGlyphs; ++i) {
        uint8_t c = line[i];
        if (c == kMarkHighlight) continue;  // takes no space in the menu
        if (c == kMarkCel) {  // cel reference: the name up to '.', then '.' and three more
            while (i + 1 < layout::kMenuGlyphs && line[i + 1] != '.') ++i;
            // For a name AB.CEL after a mark at 0, the loop stops at 2, this gives 6, the last
            // letter, and the for loop steps to 7. Without a '.', the title ends here.
            i += 4;
            continue;
        }
        text += cwi2_to_utf8(c);
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}
