#include "tools/qpmake/builder.h"

#include <algorithm>
#include <cstring>

#include "data/layout.h"
#include "data/text_format.h"
#include "tools/qpmake/check.h"
#include "tools/qpmake/implode.h"
#include "tools/qpmake/memo.h"

using namespace layout;

namespace {

constexpr uint32_t kMaxArchive = 0x7FFFFFFF;  // the back-offset is a signed 32-bit value
constexpr unsigned kPageLines = 40;           // a contents page: two columns of 20 lines

void append(std::vector<uint8_t>& v, const void* p, size_t n) {
    auto* b = static_cast<const uint8_t*>(p);
    v.insert(v.end(), b, b + n);
}

std::string cel_key(const std::string& name) {
    std::string key = name;
    key.resize(8, ' ');
    return key + ".CEL";
}

}  // namespace

std::vector<uint8_t> blank_menu_line() {
    std::vector<uint8_t> line(kMenuGlyphs, ' ');
    line.push_back('\r');
    line.push_back('\n');
    return line;
}

unsigned padded_menu_lines(const IssueSources& s) {
    // A contents of 487 lines shows 11 pages, the last ones empty with the highlight bar on a
    // blank row when the issue is small: the reader counts the pages from the text's length.
    unsigned shown = 0;
    for (size_t at = 0; at + kMenuGlyphs <= s.menu.size(); at += kMenuLineBytes)
        for (unsigned i = 0; i < kMenuGlyphs; ++i)
            if (s.menu[at + i] != ' ') {
                shown = static_cast<unsigned>(at / kMenuLineBytes) + 1;
                break;
            }
    const unsigned given = static_cast<unsigned>(s.menu.size() / kMenuLineBytes);
    const unsigned pages = std::max(1u, (shown + kPageLines - 1) / kPageLines) + (s.last_page_hidden ? 0 : 1);
    // Twelve pages are the whole table: the text then runs to its 487th line, as stored.
    const unsigned lines = std::max(2u, pages) * kPageLines;
    return std::max(given, lines >= kMenuLines - kMenuLines % kPageLines ? kMenuLines : lines);
}

namespace {

// The archive and the tables that locate its streams.
struct Archive {
    std::vector<uint8_t> bytes;
    uint32_t offsets[kMenuLines] = {};  // the article offset table
    uint8_t kinds[kMenuLines] = {};     // the item-kind table
    uint32_t fixed[kFixedFields] = {};  // the fixed stream table
    std::vector<uint8_t> cel_directory;
};

// The archive as seven regions back to back: the items in index order and the background,
// the cel bank, the two titles, the two modules, the intro. An archive whose back-offset would
// not fit its signed 32 bits is refused.
bool lay_out_archive(const IssueSources& s, const std::vector<const IssueSources::Item*>& items, Archive& a,
                     Diagnostics& d) {
    static Memo<std::vector<uint8_t>> imploded;  // by the stream's bytes
    auto add_stream = [&](const std::vector<uint8_t>& data) {
        uint32_t at = static_cast<uint32_t>(a.bytes.size());
        const std::string key(data.begin(), data.end());
        std::vector<uint8_t> packed;
        if (const auto* kept = memo_find(imploded, key)) packed = *kept;
        else memo_keep(imploded, key, packed = implode_buffer(data.data(), data.size()));
        append(a.bytes, packed.data(), packed.size());
        return at;
    };
    auto too_large = [&] { return a.bytes.size() > uint64_t{kMaxArchive}; };
    append(a.bytes, "QP", 2);
    for (auto* item : items) {
        a.offsets[item->index] = add_stream(item->data);
        a.kinds[item->index] = item->kind;
        if (too_large()) break;
    }
    a.fixed[kBackground] = add_stream(s.background);
    a.fixed[kCelBank] = static_cast<uint32_t>(a.bytes.size());
    append(a.bytes, "QP", 2);
    for (const auto& cel : s.cels) {
        uint32_t at = add_stream(cel.data) - a.fixed[kCelBank];
        std::string key = cel_key(cel.name);
        append(a.cel_directory, key.data(), kCelKeySize);
        uint8_t off[4];
        put32(off, at);
        append(a.cel_directory, off, 4);
    }
    a.fixed[kTitle1] = add_stream(s.title1);
    a.fixed[kTitle2] = add_stream(s.title2);
    a.fixed[kModule1] = add_stream(s.module1);
    a.fixed[kModule2] = add_stream(s.module2);
    a.fixed[kIntro] = add_stream(s.intro);
    if (too_large()) {
        report_error(d, {}, "the archive holds more than " + std::to_string(kMaxArchive) +
                                " bytes, more than the reader can address");
        return false;
    }
    a.fixed[kBackOffset] = static_cast<uint32_t>(-static_cast<int64_t>(a.bytes.size()));
    return true;
}

struct Chunk {
    const char* tag;
    std::vector<uint8_t> data;
};

// The built-in data: the tables, the menu text padded to its 487 lines, and the chunks the
// issue gives (font, buttons, cursors, cover, music texts, the background palette).
std::vector<Chunk> built_in_chunks(const IssueSources& s, const Archive& a) {
    std::vector<Chunk> chunks;
    std::vector<uint8_t> t(kFixedFields * 4);
    for (unsigned i = 0; i < kFixedFields; ++i) put32(t.data() + 4 * i, a.fixed[i]);
    for (const char* name : kFileNames) append(t, name, std::strlen(name) + 1);
    chunks.push_back({kTagStreams, t});
    std::vector<uint8_t> offsets(kMenuLines * 4);
    for (unsigned i = 0; i < kMenuLines; ++i) put32(offsets.data() + 4 * i, a.offsets[i]);
    chunks.push_back({kTagOffsets, offsets});
    chunks.push_back({kTagKinds, std::vector<uint8_t>(a.kinds, a.kinds + kMenuLines)});
    chunks.push_back({kTagCels, a.cel_directory});
    std::vector<uint8_t> menu = s.menu;
    const auto blank = blank_menu_line();
    while (menu.size() < padded_menu_lines(s) * kMenuLineBytes) append(menu, blank.data(), blank.size());
    menu.push_back(0);
    chunks.push_back({kTagMenu, menu});
    if (!s.font.empty()) chunks.push_back({kTagFont, s.font});
    if (!s.buttons.empty()) chunks.push_back({kTagButtons, s.buttons});
    if (!s.cursors.empty()) chunks.push_back({kTagCursors, s.cursors});
    if (!s.cover.empty()) chunks.push_back({kTagCover, s.cover});
    if (!s.music_text.empty()) {
        // The choice lines are those that carry the bullet.
        std::vector<uint8_t> flags(20, 0), text = s.music_text;
        unsigned line = 0;
        for (uint8_t c : text) {
            if (c == 0x0D) ++line;
            if (c == kMusicChoiceBullet && line < 20) flags[line] = 1;
        }
        text.push_back(0);
        chunks.push_back({kTagMusicText, text});
        chunks.push_back({kTagMusicFlags, flags});
    }
    if (!s.magazine_name.empty()) {
        std::vector<uint8_t> name = s.magazine_name;
        name.push_back(0);
        chunks.push_back({kTagName, name});
    }
    if (!s.music_message.empty()) {
        std::vector<uint8_t> message = s.music_message;
        message.push_back(0);
        chunks.push_back({kTagMusicMessage, message});
    }
    // The background palette is the background picture's own: its last 768 bytes, as 6-bit values.
    if (s.background.size() >= 128 + kPaletteSize) {
        std::vector<uint8_t> palette(s.background.end() - kPaletteSize, s.background.end());
        for (auto& c : palette) c = static_cast<uint8_t>(c >> 2);
        chunks.push_back({kTagPalette, palette});
    }
    return chunks;
}

// The load image: the stub, the data directory and the chunks it names, 16-byte aligned.
bool make_load_image(const std::vector<Chunk>& chunks, std::vector<uint8_t>& image, Diagnostics& d) {
    image.assign(kDirectoryOffset, 0);
    std::memcpy(image.data(), kStubCode, sizeof kStubCode);
    std::memcpy(image.data() + sizeof kStubCode, kStubMessage, sizeof kStubMessage - 1);
    append(image, kDirectoryMagic, 8);
    uint8_t head[8] = {};
    put16(head, kDirectoryVersion);
    put16(head + 2, static_cast<uint16_t>(chunks.size()));
    append(image, head, 8);
    const size_t entries_at = image.size();
    image.resize(entries_at + chunks.size() * kDirectoryEntrySize);
    for (size_t i = 0; i < chunks.size(); ++i) {
        image.resize((image.size() + 15) & ~size_t{15});
        uint8_t* e = image.data() + entries_at + i * kDirectoryEntrySize;
        std::memcpy(e, chunks[i].tag, 4);
        put32(e + 4, static_cast<uint32_t>(image.size()));
        put32(e + 8, static_cast<uint32_t>(chunks[i].data.size()));
        append(image, chunks[i].data.data(), chunks[i].data.size());
        if (image.size() > kMaxLoadImage) break;
    }
    image.resize((image.size() + 15) & ~size_t{15});
    if (image.size() > kMaxLoadImage) {
        report_error(d, {}, "the built-in data does not fit in a load image");
        return false;
    }
    return true;
}

// The MZ header: its page count covers header and load image only.
std::vector<uint8_t> mz_header(size_t image_size) {
    std::vector<uint8_t> header(kHeaderSize, 0);
    const uint32_t total = kHeaderSize + static_cast<uint32_t>(image_size);
    header[0] = 'M';
    header[1] = 'Z';
    put16(&header[2], static_cast<uint16_t>(total % 512));
    put16(&header[4], static_cast<uint16_t>((total + 511) / 512));
    put16(&header[6], 0);                               // relocations
    put16(&header[8], kHeaderSize / 16);                // header paragraphs
    put16(&header[10], 0x40);                           // minimum extra: a 1 KB stack
    put16(&header[12], 0xFFFF);                         // maximum extra
    put16(&header[14], static_cast<uint16_t>(image_size / 16));  // SS behind the image
    put16(&header[16], 0x400);                          // SP
    put16(&header[20], 0);                              // IP
    put16(&header[22], 0);                              // CS
    put16(&header[24], 0x1C);                           // relocation table offset
    return header;
}

}  // namespace

bool pack_issue(const IssueSources& s, std::vector<uint8_t>& program, Diagnostics& d) {
    if (!check_structure(s, nullptr, d)) return false;
    std::vector<const IssueSources::Item*> items;
    for (const auto& item : s.items) items.push_back(&item);
    std::sort(items.begin(), items.end(), [](auto* a, auto* b) { return a->index < b->index; });
    Archive archive;
    if (!lay_out_archive(s, items, archive, d)) return false;
    std::vector<uint8_t> image;
    if (!make_load_image(built_in_chunks(s, archive), image, d)) return false;
    program = mz_header(image.size());
    append(program, image.data(), image.size());
    append(program, archive.bytes.data(), archive.bytes.size());
    return true;
}
