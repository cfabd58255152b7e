#include "tools/qpmake/builder.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

#include "data/layout.h"
#include "base/files.h"
#include "tools/qpmake/art.h"
#include "tools/qpmake/implode.h"
#include "tools/qpmake/text_sources.h"
#include "tools/common/psf.h"
#include "pc/cwi2.h"

using namespace layout;

namespace {

constexpr uint32_t kMaxModule = 4u << 20;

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
    if (name.empty() || name.size() > 8) return false;
    for (char c : name) {
        bool ok = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
                  c == '#' || c == '$' || c == '!';
        if (!ok) return false;
    }
    return true;
}

}  // namespace

std::vector<uint8_t> blank_menu_line() {
    std::vector<uint8_t> line(kMenuGlyphs, ' ');
    line.push_back('\r');
    line.push_back('\n');
    return line;
}

bool pack_issue(const IssueSources& s, std::vector<uint8_t>& program, std::string& error) {
    // Menu text: whole lines only, padded with blank lines to the full count.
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
        if (line[31] != '\r' || line[32] != '\n' || std::memchr(line, 0, 31) ||
            std::memchr(line, '\r', 31)) {
            error = "menu text line " + std::to_string(i + 1) + ": must be 31 bytes then CR LF";
            return false;
        }
    }
    std::vector<uint8_t> menu = s.menu;
    const auto blank = blank_menu_line();
    while (menu.size() < kMenuLines * kMenuLineBytes) append(menu, blank.data(), blank.size());
    menu.push_back(0);

    // Items: one per index, never on a heading row.
    std::vector<const IssueSources::Item*> items;
    for (const auto& item : s.items) items.push_back(&item);
    std::sort(items.begin(), items.end(), [](auto* a, auto* b) { return a->index < b->index; });
    for (size_t i = 0; i < items.size(); ++i) {
        const auto& item = *items[i];
        if (item.index >= kMenuLines) {
            error = "item " + std::to_string(item.index) + ": index out of range 0..486";
            return false;
        }
        if (i > 0 && items[i - 1]->index == item.index) {
            error = "item " + std::to_string(item.index) + ": given twice";
            return false;
        }
        unsigned row = item.index % 20;
        if (item.index < 20 || row < 4 || row == 19) {
            error = "item " + std::to_string(item.index) +
                    ": lies on a heading row (rows 0-3 and 19 of a column, and the whole first "
                    "column, hold no items)";
            return false;
        }
        if (item.kind == kKindArticle && item.data.size() > kMaxArticle) {
            error = "item " + std::to_string(item.index) + ": article of " +
                    std::to_string(item.data.size()) + " bytes, at most 65535";
            return false;
        }
        if (item.kind != kKindArticle && item.kind != kKindPicture) {
            error = "item " + std::to_string(item.index) + ": unknown kind";
            return false;
        }
    }
    if (s.cels.size() > kMaxCels) {
        error = "more than 64 cels";
        return false;
    }
    for (size_t i = 0; i < s.cels.size(); ++i) {
        if (!valid_cel_name(s.cels[i].name)) {
            error = "cel '" + s.cels[i].name + "': names are 1 to 8 capitals, digits or _-#$!";
            return false;
        }
        for (size_t j = 0; j < i; ++j) {
            if (s.cels[j].name == s.cels[i].name) {
                error = "cel '" + s.cels[i].name + "': given twice";
                return false;
            }
        }
    }
    if (!s.cover.empty() && s.cover.size() != kCoverSize) {
        error = "the cover screen must be 4000 bytes: 80x25 cells of character and attribute";
        return false;
    }
    if (!s.cursors.empty() && s.cursors.size() != kCursorShapesSize) {
        error = "the cursor shapes must be 1024 bytes: four shapes of 16x16";
        return false;
    }
    if (!s.font.empty() && s.font.size() != kFontSize) {
        error = "the font must be 4096 bytes: 256 glyphs of 16 rows";
        return false;
    }
    if (s.module1.size() > kMaxModule || s.module2.size() > kMaxModule) {
        error = "a module is larger than 4 MB";
        return false;
    }

    // The archive: seven regions back to back.
    std::vector<uint8_t> archive;
    auto add_stream = [&](const std::vector<uint8_t>& data) {
        uint32_t at = static_cast<uint32_t>(archive.size());
        auto packed = implode_buffer(data.data(), data.size());
        append(archive, packed.data(), packed.size());
        return at;
    };
    uint32_t offsets[kMenuLines] = {};
    uint8_t kinds[kMenuLines] = {};
    uint32_t fixed[kFixedFields] = {};
    append(archive, "QP", 2);
    for (auto* item : items) {
        offsets[item->index] = add_stream(item->data);
        kinds[item->index] = item->kind;
    }
    fixed[kBackground] = add_stream(s.background);
    fixed[kCelBank] = static_cast<uint32_t>(archive.size());
    append(archive, "QP", 2);
    std::vector<uint8_t> cel_dir;
    for (const auto& cel : s.cels) {
        uint32_t at = add_stream(cel.data) - fixed[kCelBank];
        std::string key = cel_key(cel.name);
        append(cel_dir, key.data(), kCelKeySize);
        uint8_t off[4];
        put32(off, at);
        append(cel_dir, off, 4);
    }
    fixed[kTitle1] = add_stream(s.title1);
    fixed[kTitle2] = add_stream(s.title2);
    fixed[kModule1] = add_stream(s.module1);
    fixed[kModule2] = add_stream(s.module2);
    fixed[kIntro] = add_stream(s.intro);
    fixed[kBackOffset] = static_cast<uint32_t>(-static_cast<int64_t>(archive.size()));

    // The load image: stub, data directory, chunks.
    struct Chunk {
        const char* tag;
        std::vector<uint8_t> data;
    };
    std::vector<Chunk> chunks;
    {
        std::vector<uint8_t> t(kFixedFields * 4);
        for (unsigned i = 0; i < kFixedFields; ++i) put32(t.data() + 4 * i, fixed[i]);
        for (const char* name : kFileNames) append(t, name, std::strlen(name) + 1);
        chunks.push_back({kTagStreams, t});
    }
    {
        std::vector<uint8_t> t(kMenuLines * 4);
        for (unsigned i = 0; i < kMenuLines; ++i) put32(t.data() + 4 * i, offsets[i]);
        chunks.push_back({kTagOffsets, t});
    }
    chunks.push_back({kTagKinds, std::vector<uint8_t>(kinds, kinds + kMenuLines)});
    chunks.push_back({kTagCels, cel_dir});
    chunks.push_back({kTagMenu, menu});
    if (!s.font.empty()) chunks.push_back({kTagFont, s.font});
    if (!s.buttons.empty()) chunks.push_back({kTagButtons, s.buttons});
    if (!s.cursors.empty()) chunks.push_back({kTagCursors, s.cursors});
    if (!s.cover.empty()) chunks.push_back({kTagCover, s.cover});
    if (!s.music_text.empty()) {
        // The choice lines are those that carry the bullet (FEh).
        std::vector<uint8_t> flags(20, 0), text = s.music_text;
        unsigned line = 0;
        for (uint8_t c : text) {
            if (c == 0x0D) ++line;
            if (c == 0xFE && line < 20) flags[line] = 1;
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

    std::vector<uint8_t> image(kDirectoryOffset, 0);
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
    }
    image.resize((image.size() + 15) & ~size_t{15});
    if (image.size() > kMaxLoadImage) {
        error = "the built-in data does not fit in a load image";
        return false;
    }

    // MZ header: its page count covers header and load image only.
    std::vector<uint8_t> header(kHeaderSize, 0);
    const uint32_t total = kHeaderSize + static_cast<uint32_t>(image.size());
    header[0] = 'M';
    header[1] = 'Z';
    put16(&header[2], static_cast<uint16_t>(total % 512));
    put16(&header[4], static_cast<uint16_t>((total + 511) / 512));
    put16(&header[6], 0);                               // relocations
    put16(&header[8], kHeaderSize / 16);                // header paragraphs
    put16(&header[10], 0x40);                           // minimum extra: a 1 KB stack
    put16(&header[12], 0xFFFF);                         // maximum extra
    put16(&header[14], static_cast<uint16_t>(image.size() / 16));  // SS behind the image
    put16(&header[16], 0x400);                          // SP
    put16(&header[20], 0);                              // IP
    put16(&header[22], 0);                              // CS
    put16(&header[24], 0x1C);                           // relocation table offset

    program = header;
    append(program, image.data(), image.size());
    append(program, archive.data(), archive.size());
    return true;
}

namespace {

// Art made by program is named "art:NAME"; its lettering uses the issue's font as far as the
// manifest has given it (so the font line comes first).
const std::vector<uint8_t>* g_art_font = nullptr;

bool load_source(const std::string& dir, const std::string& name, std::vector<uint8_t>& data,
                 const std::string& where, std::string& error) {
    if (name.rfind("art:", 0) == 0) {
        static const std::vector<uint8_t> kNoFont;
        if (!make_art(name.substr(4), g_art_font ? *g_art_font : kNoFont, data))
            return error = where + ": no art named '" + name.substr(4) + "'", false;
        return true;
    }
    std::string e;
    if (!read_file_inside(dir, name, data, e, uint64_t{64} << 20)) {
        error = where + ": " + e;
        return false;
    }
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
bool console_font(const std::string& source, std::vector<uint8_t>& font, const std::string& where, std::string& error) {
    std::vector<PsfFont> fonts;
    std::string names = source.substr(8);
    for (size_t at = 0; at <= names.size();) {
        size_t plus = names.find('+', at);
        std::string one = names.substr(at, plus == std::string::npos ? std::string::npos : plus - at);
        if (one.empty() || one.find('/') != std::string::npos) return error = where + ": console fonts are named, not given by path", false;
        PsfFont f;
        std::string why;
        if (!psf_load(std::string(kConsoleFontDir) + "/" + one + ".psf.gz", f, why)) return error = where + ": " + why, false;
        fonts.push_back(std::move(f));
        if (plus == std::string::npos) break;
        at = plus + 1;
    }
    std::u32string missing;
    font = font_for_code_page(fonts, cwi2_to_unicode, &missing);
    return true;
}

bool read_text_source(const std::string& dir, const std::string& name, std::string& text, const std::string& where,
                      std::string& error) {
    std::vector<uint8_t> bytes;
    if (!load_source(dir, name, bytes, where, error)) return false;
    text.assign(bytes.begin(), bytes.end());
    return true;
}

}  // namespace

bool build_issue(const std::string& dir, std::vector<uint8_t>& program, std::string& error) {
    const std::string manifest = dir + "/issue.txt";
    std::vector<uint8_t> text;
    if (!read_whole_file(manifest, text, error, 1u << 20)) return false;
    IssueSources s;
    g_art_font = &s.font;
    struct Reset {
        ~Reset() { g_art_font = nullptr; }
    } reset;
    std::istringstream in(std::string(text.begin(), text.end()));
    std::string line;
    unsigned number = 0;
    bool seen[6] = {};
    while (std::getline(in, line)) {
        ++number;
        const std::string where = manifest + ":" + std::to_string(number);
        if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string word; words >> word;) w.push_back(word);
        if (w.empty()) continue;
        const std::string& key = w[0];
        static const char* const kFixed[] = {"background", "title1", "title2",
                                             "module1",    "module2", "intro"};
        std::vector<uint8_t>* fixed_targets[] = {&s.background, &s.title1,  &s.title2,
                                                 &s.module1,    &s.module2, &s.intro};
        auto fixed = std::find(std::begin(kFixed), std::end(kFixed), key);
        if (key == "font" && w.size() == 2 && w[1].rfind("console:", 0) == 0) {
            if (!console_font(w[1], s.font, where, error)) return false;
            continue;
        }
        if (key == "menu-text" || key == "cover-text") {
            std::string source;
            if (w.size() != 2) return error = where + ": '" + key + "' takes one file name", false;
            if (!read_text_source(dir, w[1], source, where, error)) return false;
            bool ok = key == "menu-text" ? convert_menu_text(dir + "/" + w[1], source, s.menu, error)
                                         : convert_cover_text(dir + "/" + w[1], source, s.cover, error);
            if (!ok) return false;
            continue;
        }
        if (key == "music-text" || key == "music-message") {
            std::string source;
            if (w.size() != 2) return error = where + ": '" + key + "' takes one file name", false;
            if (!read_text_source(dir, w[1], source, where, error)) return false;
            auto& target = key == "music-text" ? s.music_text : s.music_message;
            if (!convert_article_text(dir + "/" + w[1], source, target, error)) return false;
            continue;
        }
        if (key == "article-text") {
            unsigned index;
            if (w.size() != 3 || !parse_index(w[1], index)) return error = where + ": 'article-text' takes an item index and a file name", false;
            std::string source;
            if (!read_text_source(dir, w[2], source, where, error)) return false;
            IssueSources::Item item{index, kKindArticle, {}};
            if (!convert_article_text(dir + "/" + w[2], source, item.data, error)) return false;
            s.items.push_back(std::move(item));
            continue;
        }
        if (key == "font" || key == "buttons" || key == "cursors" || key == "cover") {
            if (w.size() != 2) {
                error = where + ": '" + key + "' takes one file name";
                return false;
            }
            auto& target = key == "font" ? s.font : key == "buttons" ? s.buttons : key == "cursors" ? s.cursors : s.cover;
            if (!load_source(dir, w[1], target, where, error)) return false;
            continue;
        }
        if (fixed != std::end(kFixed) || key == "menu") {
            if (w.size() != 2) {
                error = where + ": '" + key + "' takes one file name";
                return false;
            }
            if (key == "menu") {
                if (!load_source(dir, w[1], s.menu, where, error)) return false;
                continue;
            }
            size_t k = static_cast<size_t>(fixed - std::begin(kFixed));
            if (seen[k]) {
                error = where + ": '" + key + "' given twice";
                return false;
            }
            seen[k] = true;
            if (!load_source(dir, w[1], *fixed_targets[k], where, error)) return false;
        } else if (key == "article" || key == "picture") {
            unsigned index;
            if (w.size() != 3 || !parse_index(w[1], index)) {
                error = where + ": '" + key + "' takes an item index and a file name";
                return false;
            }
            IssueSources::Item item{index, key == "article" ? kKindArticle : kKindPicture, {}};
            if (!load_source(dir, w[2], item.data, where, error)) return false;
            s.items.push_back(std::move(item));
        } else if (key == "cel") {
            if (w.size() != 3) {
                error = where + ": 'cel' takes a name and a file name";
                return false;
            }
            IssueSources::Cel cel{w[1], {}};
            if (!load_source(dir, w[2], cel.data, where, error)) return false;
            s.cels.push_back(std::move(cel));
        } else {
            error = where + ": unknown keyword '" + key + "'";
            return false;
        }
    }
    if (!pack_issue(s, program, error)) {
        error = manifest + ": " + error;
        return false;
    }
    return true;
}
