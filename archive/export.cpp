#include "archive/export.h"

#include "archive/extract.h"
#include "archive/tables.h"
#include "music/s3m.h"
#include "startup/dos_calls.h"

namespace {

void put_digits(char* at, unsigned item) {
    at[0] = static_cast<char>('0' + item / 100 % 10);
    at[1] = static_cast<char>('0' + item / 10 % 10);
    at[2] = static_cast<char>('0' + item % 10);
}

void print(const char* text) {
    for (; *text; ++text) dos_putc(static_cast<uint8_t>(*text));
}

// One line on DOS's standard error, which the screen never shows. The line is built in the
// work area, free between extractions, as DOS writes only from conventional memory.
void report_line(const char* name, const char* what) {
    char* line = reinterpret_cast<char*>(work_area->input);
    unsigned n = 0;
    for (const char* part : {name, ": ", what, "\r\n"}) {
        for (; *part && n < sizeof work_area->input; ++part) line[n++] = *part;
    }
    dos_write_file(2, reinterpret_cast<const uint8_t*>(line), n);
}

// "NAME: its stream is damaged (reason); not_written".
void print_fault(const char* name, int result, const char* not_written) {
    char what[160];
    unsigned n = 0;
    for (const char* part : {"its stream is damaged (", explode_result_text(result), "); ", not_written}) {
        for (; *part && n + 1 < sizeof what; ++part) what[n++] = *part;
    }
    what[n] = 0;
    report_line(name, what);
}

// The stream is decoded once before its file is created, into this sink, which keeps nothing:
// a damaged stream then leaves no file, and an earlier file of that name as it was. A module
// is counted against the size the player accepts, and decoding stops past it.
struct ModuleWrite {
    uint32_t written;  // bytes of the module decoded so far
    bool too_large;    // the stream went past the player's limit
};
ModuleWrite module_write;

void check_sink(const uint8_t*, uint16_t length, void*) {
    if (module_write.written + length > kMaxModuleSize) {
        module_write.too_large = true;
        work_area->stop = true;
        return;
    }
    module_write.written += length;
}

// Decodes the stream at `offset` without keeping its output; on a fault says so and returns
// false. `limit`: the stream must also fit in a module.
bool stream_is_whole(uint32_t offset, const char* name, bool limit, const char* not_written) {
    module_write = ModuleWrite{};
    const int result = stream_extract(offset, check_sink);
    if (limit && module_write.too_large) {
        report_line(name, "the module is larger than the player's 4 MB; the file is not written");
        return false;
    }
    if (result == EXPLODE_OK || (!limit && result == EXPLODE_STOPPED)) return true;
    print_fault(name, result, not_written);
    return false;
}

// Writes the stream at `offset` into a new file `name` through `sink`. A stream that fails now
// although it was checked whole (the program file changed since) leaves no file and one line.
// True when the file was written whole.
bool write_stream(const char* name, uint32_t offset, ExplodeWrite sink, const char* not_written) {
    output_handle = dos_create_file(name);
    if (output_handle == kNoHandle) return false;
    const int result = stream_extract(offset, sink);
    dos_close_file(output_handle);
    output_handle = kNoHandle;
    if (result == EXPLODE_OK) return true;
    dos_delete_file(name);
    print_fault(name, result, not_written);
    return false;
}

// A save writes its file only when the item's stream decodes whole. When the file cannot be
// created nothing is written, and whatever file held that name before stays as it was.
void save_to(char* name, unsigned item) {
    const uint32_t offset = item_offset(issue, item);
    if (!stream_is_whole(offset, name, false, "nothing is saved") || !write_stream(name, offset, file_sink, "nothing is saved"))
        return;
    unsigned n = 0;
    for (; name[n] && n < sizeof last_save_name - 1; ++n) last_save_name[n] = name[n];
    last_save_name[n] = 0;
    ++saves_written;
}

}  // namespace

unsigned saves_written = 0;
char last_save_name[13] = {};

void export_reset() {
    module_write = ModuleWrite{};
    saves_written = 0;
    last_save_name[0] = 0;
}

void save_article(unsigned item) {
    char* name = article_name_template();  // "QP67CIKK.000": characters 10 to 12
    put_digits(name + layout::kArticleDigitsAt, item);
    save_to(name, item);
}

void save_picture(unsigned item) {
    char* name = picture_name_template();  // "QPPIC000.PCX": characters 6 to 8
    put_digits(name + layout::kPictureDigitsAt, item);
    save_to(name, item);
}

void extract_modules() {
    bool heading = false;
    for (unsigned module = 1; module <= 2; ++module) {
        const char* name = module_file_name(module);
        int present = dos_open_file(name);
        if (present != kNoHandle) {
            dos_close_file(present);
            continue;
        }
        if (!heading) {
            print("\r\nDecompressing moduls!\r\n");
            heading = true;
        }
        const uint32_t offset = fixed_stream_offset(issue, module == 1 ? layout::kModule1 : layout::kModule2);
        dos_putc(static_cast<uint8_t>('0' + module));
        print(". ");
        if (stream_is_whole(offset, name, true, "the file is not written"))
            write_stream(name, offset, file_progress_sink, "the file is not written");
        print("\r\n");
    }
    print("Ok.");
}
