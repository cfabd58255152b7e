#include "archive/tables.h"

#include <cstring>

#include "data/locate.h"
#include "data/program_file.h"
#include "data/sample_pieces.h"
#include "pc/machine.h"
#include "startup/dos_calls.h"
#include "startup/memory.h"

IssueData issue;
int32_t archive_seek_back = 0;

void issue_tables_reset() {
    issue = IssueData{};
    archive_seek_back = 0;
}

namespace {

// The program file read through DOS while the locator checks what it found; the buffer is in
// conventional memory so DOS can read into it.
struct OwnFile {
    int handle = kNoHandle;
    uint32_t image_end = 0;
    uint8_t* buffer = nullptr;
};
constexpr unsigned kProbeBuffer = 32;

bool own_file_read(void* context, uint64_t offset, uint8_t* dst, unsigned n) {
    auto& f = *static_cast<OwnFile*>(context);
    const uint64_t at = f.image_end + offset;
    if (n > kProbeBuffer || at > 0x7FFFFFFF) return false;
    if (!dos_seek_file(f.handle, 0, static_cast<int32_t>(at))) return false;
    if (dos_read_file(f.handle, f.buffer, n) != n) return false;
    std::memcpy(dst, f.buffer, n);
    return true;
}

// The tables are found in the load image: by the data directory, or without one by their
// content, checked against the archive behind the image in the program's own file, with the
// pieces that cannot be told from other data lent by the sample issue. The own file also says
// where the archive lies: from the file's end by the back-offset, or behind the load image
// when bytes have been appended to the file.
bool open_tables(const uint8_t* image, uint32_t image_size, bool directory) {
    const size_t name_size = std::strlen(layout::kFileNames[0]) + 1;
    OwnFile f;
    f.buffer = data_area(kProbeBuffer + name_size);
    if (!f.buffer) return false;
    char* name = reinterpret_cast<char*>(f.buffer + kProbeBuffer);
    std::memcpy(name, layout::kFileNames[0], name_size);
    f.handle = dos_open_file(name);
    if (f.handle == kNoHandle) {
        if (!directory || issue_data_open(image, image_size, &issue)) return false;
        archive_seek_back = archive_back_offset(issue);
        return true;
    }
    bool ok = directory && issue_data_open(image, image_size, &issue) == nullptr;
    const int64_t file_size = dos_seek_position(f.handle, 2, 0);
    MzInfo mz{};
    if (file_size > 0 && dos_seek_file(f.handle, 0, 0) && dos_read_file(f.handle, f.buffer, 28) == 28 &&
        mz_parse(f.buffer, 28, static_cast<uint64_t>(file_size), &mz) == nullptr && mz.load_image_size == image_size) {
        f.image_end = mz.header_size + mz.load_image_size;
        ArchiveProbe probe{static_cast<uint64_t>(file_size) - f.image_end, own_file_read, &f};
        if (!directory) {
            unsigned missing = 0;
            ok = issue_data_locate(image, image_size, probe, &issue, &missing) == nullptr;
            if (ok) lend_sample_pieces(&issue, missing);
        }
        ArchivePlace place;
        if (ok && archive_place(issue, probe, &place) == nullptr && probe.size - place.start <= 0x7FFFFFFF)
            archive_seek_back = -static_cast<int32_t>(probe.size - place.start);
    }
    if (ok && archive_seek_back == 0) archive_seek_back = archive_back_offset(issue);
    dos_close_file(f.handle);
    return ok;
}

}  // namespace

bool issue_tables_open(uint16_t load_segment, uint32_t image_size) {
    const uint8_t* image = pc_ptr(load_segment, 0, image_size);
    if (!image) return false;
    archive_seek_back = 0;
    return open_tables(image, image_size, issue_has_directory(image, image_size));
}

// The names are part of the load image, which is ordinary writable memory.
static char* name(unsigned i) { return const_cast<char*>(issue.names[i]); }

char* program_file_name() { return name(0); }
char* module_file_name(unsigned module) { return name(module == 2 ? 2 : 1); }
char* config_file_name() { return name(3); }
char* article_name_template() { return name(4); }
char* picture_name_template() { return name(5); }
