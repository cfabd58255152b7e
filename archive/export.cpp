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

// A save extracts straight into the created file. When the file cannot be created nothing is
// written, and whatever file held that name before stays as it was.
void save_to(char* name, unsigned item) {
    output_handle = dos_create_file(name);
    if (output_handle == kNoHandle) return;
    stream_extract(item_offset(issue, item), file_sink);
    dos_close_file(output_handle);
    output_handle = kNoHandle;
    unsigned n = 0;
    for (; name[n] && n < sizeof last_save_name - 1; ++n) last_save_name[n] = name[n];
    last_save_name[n] = 0;
    ++saves_written;
}

void print(const char* text) {
    for (; *text; ++text) dos_putc(static_cast<uint8_t>(*text));
}

// A module file is written only up to the size the player accepts: a stream that decodes to
// more is cut there, and its file is deleted, so that it neither fills the disk nor stands as
// a present module that the player refuses at every start.
struct ModuleWrite {
    uint32_t written;  // bytes of the module written so far
    bool too_large;    // the stream went past the player's limit
};
ModuleWrite module_write;

void module_sink(const uint8_t* block, uint16_t length, void* param) {
    if (module_write.written + length > kMaxModuleSize) {
        module_write.too_large = true;
        work_area->stop = true;
        return;
    }
    module_write.written += length;
    file_progress_sink(block, length, param);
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
        output_handle = dos_create_file(name);
        dos_putc(static_cast<uint8_t>('0' + module));
        print(". ");
        if (output_handle != kNoHandle) {
            module_write = ModuleWrite{};
            stream_extract(fixed_stream_offset(issue, module == 1 ? layout::kModule1 : layout::kModule2),
                           module_sink);
            dos_close_file(output_handle);
            output_handle = kNoHandle;
            if (module_write.too_large) dos_delete_file(name);
        }
        print("\r\n");
    }
    print("Ok.");
}
