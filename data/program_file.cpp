/*
 * Opens a program file held in memory by splitting it into the load image and the bytes behind it.
 * The issue's data is sought in the image first, because the archive's length comes from that
 * data. The archive's start is then settled by testing for region marks at two candidate places.
 * Offsets given to a probe count from the end of the load image, not from the start of the file.
 */
#include "data/program_file.h"

#include <cstring>

using namespace layout;

namespace {

// Without a read function no mark matches, so the answer is false, not an error.
bool probe_is(const ArchiveProbe& a, uint64_t offset, const char expect[2]) {
    uint8_t got[2];
    return a.read && a.read(a.context, offset, got, 2) && std::memcmp(got, expect, 2) == 0;
}

bool buffer_read(void* context, uint64_t offset, uint8_t* dst, unsigned n) {
    const auto& b = *static_cast<const BufferProbe*>(context);
    // Subtracting, rather than adding `offset + n`, keeps a huge offset from wrapping round. With
    // size 100, offset 98 and n 4, 4 > 2 refuses the read.
    if (offset > b.size || n > b.size - offset) return false;
    std::memcpy(dst, b.data + offset, n);
    return true;
}

}  // namespace

bool archive_regions_at(const IssueData& d, const ArchiveProbe& behind, uint64_t start) {
    if (!probe_is(behind, start, "QP") || !probe_is(behind, start + fixed_stream_offset(d, kCelBank), "QP"))
        return false;
    for (unsigned i = kBackground; i < kFixedFields; ++i) {
        const auto which = static_cast<FixedStream>(i);
        // The mark begins with a zero byte, which is harmless because exactly two bytes are
        // compared, not a C string.
        if (which != kCelBank && !probe_is(behind, start + fixed_stream_offset(d, which), "\x00\x06")) return false;
    }
    return true;
}

const char* archive_place(const IssueData& d, const ArchiveProbe& behind, ArchivePlace* out) {
    *out = ArchivePlace{};
    const int64_t back = archive_back_offset(d);
    if (back >= 0 || static_cast<uint64_t>(-back) > behind.size) return "its archive does not fit behind the load image";
    out->size = static_cast<uint64_t>(-back);
    const uint64_t extra = behind.size - out->size;
    // With 1000 bytes behind the image and a back-offset of -900, `extra` is 100 and the archive
    // starts at 100.
    out->start = extra;  // the format's rule: the archive ends at the end of the file
    if (extra == 0 || !behind.read) return nullptr;
    const bool at_image_end = archive_regions_at(d, behind, 0);
    const bool at_file_end = archive_regions_at(d, behind, extra);
    // The image's end wins only when the regions are there and not at the file's end; if both
    // places match, the format's rule stands.
    if (at_image_end && !at_file_end) {
        out->start = 0;
        out->appended = extra;
    } else if (!at_file_end) {
        out->unclear = true;
    }
    return nullptr;
}

ArchiveProbe buffer_probe(const BufferProbe* bytes) {
    // The cast only fits the `void*` context; buffer_read restores the const. The probe keeps the
    // pointer, so `bytes` must outlive it.
    return ArchiveProbe{bytes->size, buffer_read, const_cast<BufferProbe*>(bytes)};
}

const char* program_bytes_open(const uint8_t* file, size_t size, ProgramBytes* out) {
    *out = ProgramBytes{};
    if (const char* why = mz_parse(file, size, size, &out->mz)) return why;
    out->image_end = out->mz.header_size + uint64_t{out->mz.load_image_size};
    out->behind = BufferProbe{file + out->image_end, size - out->image_end};
    // The size is copied here, so `behind` must be filled first.
    const ArchiveProbe probe = buffer_probe(&out->behind);
    const uint8_t* image = file + out->mz.header_size;
    if (const char* why = issue_data_find(image, out->mz.load_image_size, probe, &out->data, &out->missing)) return why;
    out->stored_layout = !issue_has_directory(image, out->mz.load_image_size);
    out->tables_found = true;
    return archive_place(out->data, probe, &out->archive);
}

std::vector<std::string> program_file_notes(const ArchivePlace& archive, unsigned missing) {
    std::vector<std::string> notes;
    if (archive.appended == 1) notes.push_back("1 byte after the archive is ignored");
    if (archive.appended > 1) notes.push_back(std::to_string(archive.appended) + " bytes after the archive are ignored");
    if (archive.unclear)
        notes.push_back("bytes seem to be appended after the archive, which is not found behind the load image; it is "
                        "read from the file's end, and its streams may be damaged");
    if (missing & kCelDirectoryDamaged)
        notes.push_back("the cel directory is damaged, and cels are lost: text that names a lost cel shows no "
                        "picture there");
    return notes;
}
