/*
 * Decodes one archive stream at a time from the program file into a chosen sink. Seeking opens the
 * file and leaves its handle in program_handle, where read_source finds it; the explode step
 * closes it again, so a successful seek must be followed by an explode. The sinks also work on
 * shared state: output_handle has to be open before a file sink runs, and the work area allocated
 * before decoding.
 */
#include "archive/extract.h"

#include <cstring>

#include "archive/tables.h"
#include "reader/article.h"
#include "startup/dos_calls.h"
#include "startup/memory.h"

int program_handle = kNoHandle;
int output_handle = kNoHandle;
uint8_t* article_buffer = nullptr;
uint16_t article_fill = 0;
uint16_t* page_table = nullptr;
ExplodeWork* work_area = nullptr;

void extraction_reset() {
    program_handle = kNoHandle;
    output_handle = kNoHandle;
    article_buffer = nullptr;
    article_fill = 0;
    page_table = nullptr;
    work_area = nullptr;
}

bool extraction_areas_init() {
    article_buffer = data_area(kArticleBufferSize);
    page_table = reinterpret_cast<uint16_t*>(data_area(kPageTableEntries * 2));
    work_area = reinterpret_cast<ExplodeWork*>(data_area(sizeof(ExplodeWork)));
    article_fill = 0;
    return article_buffer && page_table && work_area;
}

unsigned read_source(uint8_t* buffer, unsigned count, void*) {
    return dos_read_file(program_handle, buffer, count);
}

// Copies the block behind what is already there and keeps a 0 byte behind the text. An
// article longer than the buffer is cut at 65,535 bytes so the 0 always fits.
void article_buffer_sink(const uint8_t* block, uint16_t length, void*) {
    // With 65,000 bytes held, room is 535: a 4,096-byte block is cut to 535, and later blocks copy
    // nothing.
    uint32_t room = kArticleTextMax - article_fill;
    uint32_t n = length < room ? length : room;
    std::memcpy(article_buffer + article_fill, block, n);
    article_fill = static_cast<uint16_t>(article_fill + n);
    article_buffer[article_fill] = 0;
}

// The decoder's block lives in the work area, in conventional memory, so DOS can write it
// straight from there.
void file_sink(const uint8_t* block, uint16_t length, void*) {
    if (length) dos_write_file(output_handle, block, length);
}

void file_progress_sink(const uint8_t* block, uint16_t length, void* param) {
    file_sink(block, length, param);
    dos_putc('.');
}

bool program_file_seek(uint32_t offset) {
    program_handle = dos_open_file(program_file_name());
    if (program_handle == kNoHandle) return false;
    // Origin 2 counts from the file's end, origin 1 from the current position, so the second seek
    // adds `offset` to the archive start.
    dos_seek_file(program_handle, 2, archive_seek_back);
    dos_seek_file(program_handle, 1, static_cast<int32_t>(offset));
    return true;
}

int program_file_explode(ExplodeWrite sink) {
    int result = explode(read_source, sink, work_area, nullptr);
    dos_close_file(program_handle);
    program_handle = kNoHandle;
    return result;
}

int stream_extract(uint32_t offset, ExplodeWrite sink) {
    if (!program_file_seek(offset)) return EXPLODE_ABORT;
    return program_file_explode(sink);
}

int stream_extract_cel(uint32_t relative_offset, ExplodeWrite sink) {
    if (!program_file_seek(fixed_stream_offset(issue, layout::kCelBank))) return EXPLODE_ABORT;
    // The file already stands at the cel bank, so this relative seek must come before decoding
    // starts.
    dos_seek_file(program_handle, 1, static_cast<int32_t>(relative_offset));
    return program_file_explode(sink);
}

void article_load(uint32_t offset) {
    // Cleared before decoding because the result is ignored: if the file cannot be opened, the
    // page split still runs, on an empty text.
    std::memset(page_table, 0, kPageTableEntries * 2);
    article_fill = 0;
    article_buffer[0] = 0;
    stream_extract(offset, article_buffer_sink);
    split_article_pages();
}
