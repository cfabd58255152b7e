#include "tools/qpmake/builder.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

#include "data/layout.h"
#include "data/text_format.h"
#include "base/files.h"
#include "tools/qpmake/art.h"
#include "tools/qpmake/implode.h"
#include "tools/qpmake/png_import.h"
#include "tools/qpmake/text_sources.h"
#include "tools/common/psf.h"
#include "pc/cwi2.h"

using namespace layout;

namespace {

constexpr uint32_t kMaxModule = 4u << 20;
constexpr uint32_t kMaxArchive = 0x7FFFFFFF;  // the back-offset is a signed 32-bit value

// A real-mode stub at the start of the load image: under DOS the file prints one line and
// ends instead of running the magazine data as code.
//   push cs / pop ds / mov dx, message / mov ah, 09h / int 21h / mov ax, 4C01h / int 21h
constexpr uint8_t kStubCode[] = {0x0E, 0x1F, 0xBA, 0x0E, 0x00, 0xB4, 0x09, 0xCD,
                                 0x21, 0xB8, 0x01, 0x4C, 0xCD, 0x21};
constexpr char kStubMessage[] =
    "This is a Quillorpost magazine issue: read it with the qp67 reader.\r\n$";

void append(std::vector<uint8_t>& v, const void* p, size_t n) {
    auto* b = static_cast<const uint8_t*>(p);
    v.insert(v.end(), b, b + n);
}

std::string cel_key(const std::string& name) {
    std::string key = name;
    key.resize(8, ' ');
    return key + ".CEL";
}

bool valid_cel_name(const std::string& name) {
    if (name.empty() || name.size() > kCelNameMax) return false;
    for (char c : name)
        if (!cel_name_char(static_cast<uint8_t>(c))) return false;
    return true;
}

}  // namespace

std::vector<uint8_t> blank_menu_line() {
    std::vector<uint8_t> line(kMenuGlyphs, ' ');
    line.push_back('\r');
    line.push_back('\n');
    return line;
}

namespace {

// The structural checks: what the tables and the reader's buffers can hold.
bool check_layout(const IssueSources& s, std::vector<const IssueSources::Item*>& items, std::string& error) {
    // Menu text: whole lines only, at most the full count.
    if (s.menu.size() % kMenuLineBytes != 0) {
        error = "menu text: every line must be 31 bytes followed by CR LF";
        return false;
    }
    const size_t lines = s.menu.size() / kMenuLineBytes;
    if (lines > kMenuLines) {
        error = "menu text: " + std::to_string(lines) + " lines, at most 487";
        return false;
    }
    for (size_t i = 0; i < lines; ++i) {
        const uint8_t* line = s.menu.data() + i * kMenuLineBytes;
        if (!menu_line_fits(line)) {
            error = "menu text line " + std::to_string(i + 1) + ": must be 31 bytes then CR LF";
            return false;
        }
    }
    // Items: one per index, never on a heading row.
    items.clear();
    for (const auto& item : s.items) items.push_back(&item);
    std::sort(items.begin(), items.end(), [](auto* a, auto* b) { return a->index < b->index; });
    for (size_t i = 0; i < items.size(); ++i) {
        const auto& item = *items[i];
        const std::string name = "item " + std::to_string(item.index);
        if (item.index >= kMenuLines) return error = name + ": index out of range 0..486", false;
        if (i > 0 && items[i - 1]->index == item.index) return error = name + ": given twice", false;
        if (heading_row(item.index))
            return error = name +
                           ": lies on a heading row (rows 0-3 and 19 of a column, and the whole first "
                           "column, hold no items)",
                   false;
        if (item.kind == kKindArticle && item.data.size() > kMaxArticle)
            return error = name + ": article of " + std::to_string(item.data.size()) + " bytes, at most 65535", false;
        if (item.kind != kKindArticle && item.kind != kKindPicture) return error = name + ": unknown kind", false;
    }
    if (s.cels.size() > kMaxCels) return error = "more than 64 cels", false;
    for (size_t i = 0; i < s.cels.size(); ++i) {
        if (!valid_cel_name(s.cels[i].name))
            return error = "cel '" + s.cels[i].name + "': names are 1 to 8 capitals, digits or _-#$!", false;
        for (size_t j = 0; j < i; ++j)
            if (s.cels[j].name == s.cels[i].name) return error = "cel '" + s.cels[i].name + "': given twice", false;
    }
    if (!s.cover.empty() && s.cover.size() != kCoverSize)
        return error = "the cover screen must be 4000 bytes: 80x25 cells of character and attribute", false;
    if (!s.cursors.empty() && s.cursors.size() != kCursorShapesSize)
        return error = "the cursor shapes must be 1024 bytes: four shapes of 16x16", false;
    if (!s.font.empty() && s.font.size() != kFontSize)
        return error = "the font must be 4096 bytes: 256 glyphs of 16 rows", false;
    if (s.module1.size() > kMaxModule || s.module2.size() > kMaxModule)
        return error = "a module is larger than 4 MB", false;
    return true;
}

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
                     std::string& error) {
    auto add_stream = [&](const std::vector<uint8_t>& data) {
        uint32_t at = static_cast<uint32_t>(a.bytes.size());
        auto packed = implode_buffer(data.data(), data.size());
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
        error = "the archive holds more than " + std::to_string(kMaxArchive) + " bytes, more than the reader can address";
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
    while (menu.size() < kMenuLines * kMenuLineBytes) append(menu, blank.data(), blank.size());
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
bool make_load_image(const std::vector<Chunk>& chunks, std::vector<uint8_t>& image, std::string& error) {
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
        error = "the built-in data does not fit in a load image";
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

bool pack_issue(const IssueSources& s, std::vector<uint8_t>& program, std::string& error) {
    std::vector<const IssueSources::Item*> items;
    if (!check_layout(s, items, error)) return false;
    Archive archive;
    if (!lay_out_archive(s, items, archive, error)) return false;
    std::vector<uint8_t> image;
    if (!make_load_image(built_in_chunks(s, archive), image, error)) return false;
    program = mz_header(image.size());
    append(program, image.data(), image.size());
    append(program, archive.bytes.data(), archive.bytes.size());
    return true;
}

namespace {

// Art made by program is named "art:NAME"; its lettering uses the issue's font as far as the
// manifest has given it (so the font line comes first).
const std::vector<uint8_t>* g_art_font = nullptr;

constexpr uint64_t kMaxSource = uint64_t{64} << 20;

bool load_source(const std::string& dir, SourcePlace& p, std::vector<uint8_t>& data, Diagnostics& d) {
    p.failed = true;
    if (p.name.rfind("art:", 0) == 0) {
        static const std::vector<uint8_t> kNoFont;
        if (!make_art(p.name.substr(4), g_art_font ? *g_art_font : kNoFont, data)) {
            report_error(d, p.at, "no art named '" + p.name.substr(4) + "'");
            return false;
        }
        p.failed = false;
        return true;
    }
    std::string e;
    if (!read_file_inside(dir, p.name, data, e, kMaxSource)) {
        report_error(d, p.at, e);
        return false;
    }
    p.failed = false;
    return true;
}

bool parse_index(const std::string& text, unsigned& value) {
    if (text.empty() || text.size() > 3) return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return true;
}

// "console:NAME+NAME" is a font made from Debian's console fonts, in CWI-2 order.
bool console_font(SourcePlace& p, std::vector<uint8_t>& font, Diagnostics& d) {
    std::vector<PsfFont> fonts;
    std::string names = p.name.substr(8);
    for (size_t at = 0; at <= names.size();) {
        size_t plus = names.find('+', at);
        std::string one = names.substr(at, plus == std::string::npos ? std::string::npos : plus - at);
        if (one.empty() || one.find('/') != std::string::npos) {
            report_error(d, p.at, "console fonts are named, not given by path");
            return false;
        }
        PsfFont f;
        std::string why;
        if (!psf_load(std::string(kConsoleFontDir) + "/" + one + ".psf.gz", f, why)) {
            report_error(d, p.at, why, "the console fonts come with Debian's package console-setup-linux");
            return false;
        }
        fonts.push_back(std::move(f));
        if (plus == std::string::npos) break;
        at = plus + 1;
    }
    std::u32string missing;
    font = font_for_code_page(fonts, cwi2_to_unicode, &missing);
    return true;
}

struct Word {
    std::string text;
    unsigned column;
};

// The words of a manifest line. '#' starts a comment only at the start of a word, so that
// "music/QP#67_1.S3M" and a cel named "QP#1" are names.
std::vector<Word> manifest_words(const std::string& line) {
    std::vector<Word> words;
    for (size_t i = 0; i < line.size();) {
        if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
            ++i;
            continue;
        }
        if (line[i] == '#') break;
        size_t end = i;
        while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\r') ++end;
        words.push_back({line.substr(i, end - i), static_cast<unsigned>(i + 1)});
        i = end;
    }
    return words;
}

// The manifest's single entries: each names one source, once.
struct SingleEntry {
    const char* key;
    SourcePlace SourcePlaces::*place;
};
constexpr SingleEntry kSingles[] = {
    {"font", &SourcePlaces::font},          {"menu-text", &SourcePlaces::menu},
    {"menu", &SourcePlaces::menu},          {"cover-text", &SourcePlaces::cover},
    {"cover", &SourcePlaces::cover},        {"music-text", &SourcePlaces::music_text},
    {"music-message", &SourcePlaces::music_message},
    {"buttons", &SourcePlaces::buttons},    {"cursors", &SourcePlaces::cursors},
    {"background", &SourcePlaces::background}, {"title1", &SourcePlaces::title1},
    {"title2", &SourcePlaces::title2},      {"module1", &SourcePlaces::module1},
    {"module2", &SourcePlaces::module2},    {"intro", &SourcePlaces::intro},
};

struct Reader {
    const std::string& dir;
    IssueSources& s;
    SourcePlaces& places;
    std::vector<TextUse>& uses;
    Diagnostics& d;

    bool text_of(SourcePlace& p, std::string& text) {
        std::vector<uint8_t> bytes;
        if (!load_source(dir, p, bytes, d)) return false;
        text.assign(bytes.begin(), bytes.end());
        return true;
    }
    std::string path_of(const SourcePlace& p) const { return dir + "/" + p.name; }

    // A PNG given for a full-screen picture becomes the PCX the reader shows.
    void import_picture(SourcePlace& p, std::vector<uint8_t>& data, bool allow_mode13, bool background) {
        if (!is_png(data)) return;
        std::vector<uint8_t> pcx;
        std::string why;
        if (!png_to_picture(data, allow_mode13, background, art_palette(), pcx, why)) {
            report_error(d, p.at, p.name + ": " + why);
            p.failed = true;
            return;
        }
        data = std::move(pcx);
    }

    // PNG cels are mapped to the background palette once the whole manifest is read.
    void import_cels() {
        std::vector<uint8_t> palette = art_palette();
        if (!places.background.failed && s.background.size() >= 128 + 769 &&
            s.background[s.background.size() - 769] == 0x0C) {
            palette.assign(s.background.end() - 768, s.background.end());
            for (auto& v : palette) v = static_cast<uint8_t>(v >> 2);
        }
        for (size_t i = 0; i < s.cels.size(); ++i) {
            SourcePlace& p = places.cels[i];
            if (p.failed || !is_png(s.cels[i].data)) continue;
            std::vector<uint8_t> cel;
            std::string why, far;
            if (!png_to_cel(s.cels[i].data, palette, cel, why, far)) {
                report_error(d, p.at, p.name + ": " + why);
                p.failed = true;
                continue;
            }
            if (!far.empty()) report_warning(d, p.at, p.name + ": " + far, "give the background a colour near it");
            s.cels[i].data = std::move(cel);
        }
    }

    void single(const std::string& key, SourcePlace& p) {
        std::string text;
        if (key == "font") {
            if (p.name.rfind("console:", 0) == 0) p.failed = !console_font(p, s.font, d);
            else load_source(dir, p, s.font, d);
            return;
        }
        if (key == "menu-text" || key == "cover-text" || key == "music-text" || key == "music-message") {
            if (!text_of(p, text)) return;
            if (key == "cover-text") {
                convert_cover_text(path_of(p), text, s.cover, d);
                return;
            }
            uses.emplace_back();
            if (key == "menu-text") convert_menu_text(path_of(p), text, s.menu, d, &uses.back());
            else convert_article_text(path_of(p), text, key == "music-text" ? s.music_text : s.music_message, d, &uses.back());
            return;
        }
        std::vector<uint8_t>* targets[] = {&s.menu, &s.cover, &s.buttons, &s.cursors, &s.background,
                                           &s.title1, &s.title2, &s.module1, &s.module2, &s.intro};
        const char* keys[] = {"menu", "cover", "buttons", "cursors", "background",
                              "title1", "title2", "module1", "module2", "intro"};
        for (size_t i = 0; i < std::size(keys); ++i) {
            if (key != keys[i]) continue;
            if (!load_source(dir, p, *targets[i], d)) return;
            if (key == "background" || key == "title1" || key == "title2") import_picture(p, *targets[i], false, key == "background");
            if (key == "menu") {
                const auto& m = s.menu;
                for (size_t at = 0; at < m.size(); at += kMenuLineBytes) {
                    const size_t n = std::min<size_t>(kMenuLineBytes, m.size() - at);
                    const uint8_t* line = m.data() + at;
                    if (n < kMenuLineBytes || !menu_line_fits(line)) {
                        report_error(d, {path_of(p), static_cast<unsigned>(at / kMenuLineBytes + 1), 0},
                                     "menu text: every line must be 31 bytes followed by CR LF");
                        p.failed = true;
                        return;
                    }
                }
                uses.emplace_back();
                stored_text_use(path_of(p), s.menu, uses.back());
            }
        }
    }

    void item(const std::string& key, const std::vector<Word>& w, const Place& line_at) {
        unsigned index;
        const bool text = key == "article-text";
        const bool wrap = text && w.size() == 4 && w[3].text == "wrap";
        if ((w.size() != 3 && !wrap) || !parse_index(w[1].text, index)) {
            report_error(d, line_at, "'" + key + "' takes an item index and a file name" + (text ? " (and 'wrap')" : ""));
            return;
        }
        const SourcePlace p{{places.manifest, line_at.line, w[2].column}, w[2].text};
        const Place index_at{places.manifest, line_at.line, w[1].column};
        const std::string name = "item " + std::to_string(index);
        if (index >= kMenuLines) return report_error(d, index_at, name + ": index out of range 0..486");
        if (auto it = places.items.find(index); it != places.items.end())
            return report_error(d, index_at, name + ": given twice (first on line " + std::to_string(it->second.at.line) + ")");
        if (heading_row(index))
            return report_error(d, index_at, name + ": lies on a heading row",
                                "rows 0-3 and 19 of a column, and the whole first column, hold no items");
        places.items[index] = p;
        SourcePlace& placed = places.items[index];
        IssueSources::Item item{index, key == "picture" ? kKindPicture : kKindArticle, {}};
        // An item whose source fails is still an item, so that its menu line is not reported too.
        if (text) {
            std::string source;
            if (text_of(placed, source)) {
                uses.emplace_back();
                ArticleOptions options;
                options.wrap = wrap;
                convert_article_text(path_of(p), source, item.data, d, &uses.back(), options);
            }
        } else if (load_source(dir, placed, item.data, d)) {
            if (key == "picture") import_picture(placed, item.data, true, false);
            if (key == "article") {
                if (item.data.size() > kMaxArticle)
                    report_error(d, p.at, p.name + ": article of " + std::to_string(item.data.size()) +
                                              " bytes, at most 65535");
                uses.emplace_back();
                stored_text_use(path_of(p), item.data, uses.back());
            }
        }
        s.items.push_back(std::move(item));
    }

    void cel(const std::vector<Word>& w, const Place& line_at) {
        if (w.size() != 3) return report_error(d, line_at, "'cel' takes a name and a file name");
        const Place name_at{places.manifest, line_at.line, w[1].column};
        if (!valid_cel_name(w[1].text))
            return report_error(d, name_at, "cel '" + w[1].text + "': names are 1 to 8 capitals, digits or _-#$!");
        for (size_t i = 0; i < s.cels.size(); ++i)
            if (s.cels[i].name == w[1].text)
                return report_error(d, name_at, "cel '" + w[1].text + "': given twice (first on line " +
                                                    std::to_string(places.cels[i].at.line) + ")");
        if (s.cels.size() == kMaxCels) return report_error(d, name_at, "more than 64 cels");
        SourcePlace p{{places.manifest, line_at.line, w[2].column}, w[2].text};
        IssueSources::Cel cel{w[1].text, {}};
        load_source(dir, p, cel.data, d);
        s.cels.push_back(std::move(cel));
        places.cels.push_back(p);
    }

    void line(const std::string& text, unsigned number) {
        const auto w = manifest_words(text);
        if (w.empty()) return;
        const std::string& key = w[0].text;
        const Place at{places.manifest, number, w[0].column};
        for (const auto& single_entry : kSingles) {
            if (key != single_entry.key) continue;
            if (w.size() != 2) return report_error(d, at, "'" + key + "' takes one file name");
            SourcePlace& slot = places.*single_entry.place;
            if (!slot.name.empty())
                return report_error(d, at, "'" + key + "' given twice (first on line " + std::to_string(slot.at.line) + ")");
            slot = {{places.manifest, number, w[1].column}, w[1].text};
            return single(key, slot);
        }
        if (key == "article-text" || key == "article" || key == "picture") return item(key, w, at);
        if (key == "cel") return cel(w, at);
        report_error(d, at, "unknown keyword '" + key + "'");
    }
};

}  // namespace

void read_issue(const std::string& dir, IssueSources& s, SourcePlaces& places, std::vector<TextUse>& uses,
                Diagnostics& d) {
    places = SourcePlaces{};
    std::vector<uint8_t> bytes;
    std::string error;
    if (!read_file_inside(dir, "issue.txt", bytes, error, 1u << 20)) {
        report_error(d, {}, error);
        return;
    }
    places.dir = dir;
    places.manifest = dir + "/issue.txt";
    std::string text(bytes.begin(), bytes.end());
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) {
        report_error(d, {places.manifest, 1, 1}, "a byte-order mark", "save the file as UTF-8 without one");
        text.erase(0, 3);
    }
    g_art_font = &s.font;
    struct Reset {
        ~Reset() { g_art_font = nullptr; }
    } reset;
    Reader reader{dir, s, places, uses, d};
    std::istringstream in(text);
    unsigned number = 0;
    for (std::string line; std::getline(in, line);) reader.line(line, ++number);
    reader.import_cels();
}

bool build_issue(const std::string& dir, std::vector<uint8_t>& program, Diagnostics& d) {
    IssueSources s;
    SourcePlaces places;
    std::vector<TextUse> uses;
    read_issue(dir, s, places, uses, d);
    if (places.manifest.empty()) return false;
    check_sources(s, places, uses, d);
    if (d.errors) return false;
    std::string error;
    if (!pack_issue(s, program, error)) {
        report_error(d, {places.manifest, 0, 0}, error);
        return false;
    }
    return true;
}

bool check_issue(const std::string& dir, Diagnostics& d) {
    std::vector<uint8_t> program;
    return build_issue(dir, program, d);
}
