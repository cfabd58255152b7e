#include "tools/qpmake/sources.h"

#include <algorithm>
#include <cstring>
#include <sstream>

#include "base/files.h"
#include "data/layout.h"
#include "pc/cwi2.h"
#include "tools/common/psf.h"
#include "tools/qpmake/art.h"
#include "tools/qpmake/check.h"
#include "tools/qpmake/png_import.h"

using namespace layout;

namespace {

constexpr uint64_t kMaxSource = uint64_t{64} << 20;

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

struct ManifestReader {
    const std::string& dir;
    IssueSources& s;
    SourcePlaces& places;
    std::vector<TextUse>& uses;
    Diagnostics& d;

    // Art made by program is named "art:NAME"; its lettering uses the issue's font as far as
    // the manifest has given it (so the font line comes first).
    bool load_source(const std::string&, SourcePlace& p, std::vector<uint8_t>& data, Diagnostics&) {
        p.failed = true;
        if (p.name.rfind("art:", 0) == 0) {
            if (!make_art(p.name.substr(4), s.font, data)) {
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
        places.items.push_back({{places.manifest, line_at.line, w[2].column}, w[2].text, false,
                                {places.manifest, line_at.line, w[1].column}});
        SourcePlace& placed = places.items.back();
        const SourcePlace& p = placed;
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
                uses.emplace_back();
                stored_text_use(path_of(p), item.data, uses.back());
            }
        }
        s.items.push_back(std::move(item));
    }

    void cel(const std::vector<Word>& w, const Place& line_at) {
        if (w.size() != 3) return report_error(d, line_at, "'cel' takes a name and a file name");
        SourcePlace p{{places.manifest, line_at.line, w[2].column}, w[2].text, false,
                      {places.manifest, line_at.line, w[1].column}};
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
            slot = {{places.manifest, number, w[1].column}, w[1].text, false, at};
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
    ManifestReader reader{dir, s, places, uses, d};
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
    return pack_issue(s, program, d);
}

bool check_issue(const std::string& dir, Diagnostics& d) {
    std::vector<uint8_t> program;
    return build_issue(dir, program, d);
}
