/*
 * Turns a load image into an IssueData, a set of pointers into that image, and reads the MZ header
 * that tells where the image lies in its file. issue_data_open checks the directory, then gets
 * each chunk through issue_chunk and tests its size or end byte before it keeps the pointer. The
 * table readers at the end rely on those tests and need a successfully filled IssueData. No data
 * is copied, so the image must outlive the struct.
 */
#include "data/issue_data.h"

#include <cstring>

using namespace layout;

// Tests the magic alone, not the version or the chunks. issue_data_find uses the answer to choose
// between opening the directory and searching the image.
bool issue_has_directory(const uint8_t* image, size_t image_size) {
    return image_size >= kDirectoryOffset + 8 && std::memcmp(image + kDirectoryOffset, kDirectoryMagic, 8) == 0;
}

// The first entry with the tag decides: when its range is bad, later ones are not tried. `data`
// and `size` are written only on success, and false does not tell an absent chunk from a damaged
// one.
bool issue_chunk(const uint8_t* image, size_t image_size, const char tag[4], const uint8_t** data,
                 uint32_t* size) {
    if (image_size < kDirectoryOffset + kDirectoryHeaderSize) return false;
    const uint8_t* dir = image + kDirectoryOffset;
    if (std::memcmp(dir, kDirectoryMagic, 8) != 0) return false;
    unsigned count = get16(dir + 10);
    // The whole entry table is checked once here, so the loop can read entries freely. With 15
    // entries it ends at 256 + 16 + 180 = 452.
    const size_t entries_end = kDirectoryOffset + kDirectoryHeaderSize + size_t{count} * kDirectoryEntrySize;
    if (entries_end > image_size) return false;
    for (unsigned i = 0; i < count; ++i) {
        const uint8_t* e = dir + kDirectoryHeaderSize + i * kDirectoryEntrySize;
        if (std::memcmp(e, tag, 4) != 0) continue;
        uint32_t offset = get32(e + 4), length = get32(e + 8);
        // Written as a subtraction because offset + length can wrap in 32 bits: 0x10 + 0xFFFFFFF8
        // gives 8. Testing the offset first keeps the subtraction from going below zero.
        if (offset > image_size || length > image_size - offset) return false;
        *data = image + offset;
        *size = length;
        return true;
    }
    return false;
}

const char* issue_data_open(const uint8_t* image, size_t image_size, IssueData* out) {
    *out = IssueData{};
    if (image_size < kDirectoryOffset + kDirectoryHeaderSize ||
        std::memcmp(image + kDirectoryOffset, kDirectoryMagic, 8) != 0)
        return "the load image holds no magazine data directory";
    if (get16(image + kDirectoryOffset + 8) != kDirectoryVersion)
        return "the magazine data directory has an unknown version";

    const uint8_t* p;
    uint32_t n;
    if (!issue_chunk(image, image_size, kTagStreams, &p, &n) || n < kFixedFields * 4)
        return "the fixed stream table is missing or damaged";
    out->streams = p;
    // The file names follow the table, each ending in 0; all must end inside the chunk.
    uint32_t at = kFixedFields * 4;
    // A first name of 9 characters fills bytes 32 to 41, so the second starts at 42. The `at < n`
    // test matters when a name ends exactly at the chunk's end.
    for (unsigned i = 0; i < kFileNameCount; ++i) {
        const void* end = at < n ? std::memchr(p + at, 0, n - at) : nullptr;
        if (!end) return "the file names behind the fixed stream table are damaged";
        out->names[i] = reinterpret_cast<const char*>(p + at);
        at = static_cast<uint32_t>(static_cast<const uint8_t*>(end) - p) + 1;
    }
    // A save writes its digits into the template in place: a shorter template would take them
    // past its end and make a name of whatever follows.
    if (std::strlen(out->names[kArticleTemplate]) < kArticleDigitsAt + 3 ||
        std::strlen(out->names[kPictureTemplate]) < kPictureDigitsAt + 3)
        return "a save-name template is too short for its three digits";
    // The size must be exact, 1,948 bytes, because item_offset checks only the item index before
    // it reads.
    if (!issue_chunk(image, image_size, kTagOffsets, &p, &n) || n != kMenuLines * 4)
        return "the article offset table is missing or damaged";
    out->offsets = p;
    if (!issue_chunk(image, image_size, kTagKinds, &p, &n) || n != kMenuLines)
        return "the item-kind table is missing or damaged";
    out->kinds = p;
    // Whole entries only, at most 64. An empty chunk passes and gives a count of 0.
    if (!issue_chunk(image, image_size, kTagCels, &p, &n) || n % kCelEntrySize != 0 ||
        n / kCelEntrySize > kMaxCels)
        return "the cel directory is missing or damaged";
    out->cels = p;
    out->cel_count = n / kCelEntrySize;
    if (!issue_chunk(image, image_size, kTagMenu, &p, &n)) return "the menu text is missing";
    const void* zero = std::memchr(p, 0, n);
    if (!zero) return "the menu text has no end byte";
    out->menu = p;
    out->menu_size = static_cast<uint32_t>(static_cast<const uint8_t*>(zero) - p);
    // From here on a chunk may be absent and its pointer stays null. A font, cover, cursor or
    // palette chunk of the wrong size fails the whole open, while an unfit text or flag chunk is
    // treated as absent.
    if (issue_chunk(image, image_size, kTagFont, &p, &n)) {
        if (n != kFontSize) return "the font is damaged";
        out->font = p;
    }
    if (issue_chunk(image, image_size, kTagButtons, &p, &n)) {
        out->buttons = p;
        out->buttons_size = n;
    }
    // Texts are kept only when their end byte lies inside the chunk, so no reader of them can
    // run past it.
    if (issue_chunk(image, image_size, kTagMusicText, &p, &n) && std::memchr(p, 0, n)) out->music_text = p;
    if (issue_chunk(image, image_size, kTagMusicMessage, &p, &n) && std::memchr(p, 0, n)) out->music_message = p;
    if (issue_chunk(image, image_size, kTagMusicFlags, &p, &n) && n == 20) out->music_flags = p;
    // At most 22 bytes: 21 glyphs and the end byte.
    if (issue_chunk(image, image_size, kTagName, &p, &n) && n <= kMaxNameGlyphs + 1 && std::memchr(p, 0, n))
        out->magazine_name = p;
    if (issue_chunk(image, image_size, kTagCover, &p, &n)) {
        if (n != kCoverSize) return "the cover screen is damaged";
        out->cover = p;
    }
    if (issue_chunk(image, image_size, kTagCursors, &p, &n)) {
        if (n != kCursorShapesSize) return "the cursor shapes are damaged";
        out->cursors = p;
    }
    if (issue_chunk(image, image_size, kTagPalette, &p, &n)) {
        if (n != kPaletteSize) return "the background palette is damaged";
        out->background_palette = p;
    }
    return nullptr;
}

// Read as signed: in a table that issue_data_locate accepts the value is negative, and its
// magnitude is the archive's length.
int32_t archive_back_offset(const IssueData& d) {
    return static_cast<int32_t>(get32(d.streams + 4 * kBackOffset));
}

uint32_t fixed_stream_offset(const IssueData& d, FixedStream which) {
    return get32(d.streams + 4 * which);
}

// An index past the table reads as kKindNone, like a row without an item.
uint8_t item_kind(const IssueData& d, unsigned item) { return item < kMenuLines ? d.kinds[item] : 0; }

// 0 stands for no stream, both for an empty row and for an index out of range.
uint32_t item_offset(const IssueData& d, unsigned item) {
    return item < kMenuLines ? get32(d.offsets + 4 * item) : 0;
}

const uint8_t* cel_entry(const IssueData& d, unsigned n) {
    return n < d.cel_count ? d.cels + n * kCelEntrySize : nullptr;
}

const char* mz_parse(const uint8_t* header, size_t available, uint64_t file_size, MzInfo* out) {
    if (available < 28 || header[0] != 'M' || header[1] != 'Z') return "it is not a DOS program file";
    unsigned last_page = get16(header + 2), pages = get16(header + 4);
    unsigned paragraphs = get16(header + 8);
    // A last_page of 0 means that the last page is full. A page count of 0 must be refused before
    // `pages - 1` wraps.
    if (last_page > 511 || pages == 0) return "its MZ header is damaged";
    // With 3 pages and a last_page of 100 the total is 2 * 512 + 100 = 1,124 bytes; a header of 32
    // paragraphs leaves a load image of 612.
    uint32_t total = (pages - 1) * 512u + (last_page ? last_page : 512u);
    uint32_t header_size = paragraphs * 16u;
    if (header_size < 28 || header_size > total) return "its MZ header is damaged";
    // A file longer than the total is accepted, since the archive lies behind the load image.
    if (total > file_size) return "it is shorter than its MZ header says";
    out->header_size = header_size;
    out->load_image_size = total - header_size;
    out->initial_ip = get16(header + 20);
    out->initial_cs = get16(header + 22);
    return nullptr;
}
