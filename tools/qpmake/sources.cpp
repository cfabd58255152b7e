/*
 * Turns an issue folder into the bytes of a program file, or into diagnostics that point at the
 * manifest's lines. read_issue splits issue.txt into lines and passes them to a ManifestReader,
 * which loads each named source, converts text and pictures, and records in parallel where
 * everything came from. The font and the magazine's name are handled before the other lines, and
 * cels are converted after them, because each step needs the results of the one before.
 * build_issue then checks the collected sources, packs them if there are no errors, and fills in a
 * summary; check_issue runs the same path and drops the program.
 */
#include "tools/qpmake/sources.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <sstream>
#include <cerrno>
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include "base/files.h"
#include "data/layout.h"
#include "pc/cwi2.h"
#include "tools/common/psf.h"
#include "tools/qpmake/art.h"
#include "tools/qpmake/check.h"
#include "tools/qpmake/memo.h"
#include "tools/qpmake/pixel_grid.h"
#include "tools/qpmake/png_import.h"

using namespace layout;

namespace {

// 64 MiB, the limit for sources that have no tighter one of their own.
constexpr uint64_t kMaxSource = uint64_t{64} << 20;
// A text source is refused by its size before it is read: far more than any text the reader can
// hold needs (an article holds 65,535 bytes, the menu 487 lines of 31), so that an over-long one
// costs no more time and memory than this.
constexpr uint64_t kMaxTextSource = uint64_t{1} << 20;
// Limits for sources given in their stored form, which are taken as they are and so can be held to
// the real capacity.
constexpr uint64_t kMaxStoredArticle = 65535, kMaxStoredMenu = uint64_t{kMenuLines} * kMenuLineBytes;

// Keeps the device and inode beside the path, which identify the file however its path is spelled.
// A file that cannot be examined is left out without a message.
void note_file(SourcePlaces& places, const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0)
        places.files.push_back({path, static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)});
}

// The names in a folder, at most 10,000 of them, hidden ones left out.
std::vector<std::string> folder_names(const std::string& folder) {
    // A folder that cannot be opened gives an empty list, which callers treat as having nothing to
    // suggest. The names come in the folder's own order, not sorted.
    std::vector<std::string> names;
    if (DIR* listing = opendir(folder.c_str())) {
        while (const dirent* e = readdir(listing))
            if (e->d_name[0] != '.' && names.size() < 10000) names.push_back(e->d_name);
        closedir(listing);
    }
    return names;
}

// The name as the folder spells it when it differs only in case ("Pictures/Hajnal.PNG" for
// "pictures/hajnal.png"), folder by folder; empty when there is none.
std::string case_match(const std::string& dir, const std::string& name) {
    // `at` is the real path reached so far and `found` the same path relative to `dir`. Each part
    // is first tried as written, and the folder is listed only if that fails, so an exact name
    // wins over one that differs in case.
    std::string found, at = dir;
    for (size_t from = 0; from <= name.size();) {
        size_t slash = name.find('/', from);
        if (slash == std::string::npos) slash = name.size();
        const std::string part = name.substr(from, slash - from);
        std::string match;
        struct stat st;
        if (lstat((at + "/" + part).c_str(), &st) == 0) match = part;
        for (const auto& one : match.empty() ? folder_names(at) : std::vector<std::string>{})
            if (strcasecmp(one.c_str(), part.c_str()) == 0) {
                match = one;
                break;
            }
        if (match.empty()) return "";
        found += (found.empty() ? "" : "/") + match;
        at += "/" + match;
        from = slash + 1;
    }
    // A name that already matches exactly needs no suggestion, so it counts as no match.
    return found == name ? "" : found;
}

// For a file name that names nothing: the same name in other case, or the closest name in its
// folder.
std::string near_file(const std::string& dir, const std::string& name) {
    struct stat st;
    // Only a missing file is worth a suggestion; if it exists, or fails for another reason such as
    // permissions, its spelling is not the trouble.
    if (lstat((dir + "/" + name).c_str(), &st) == 0 || errno != ENOENT) return "";
    if (std::string same = case_match(dir, name); !same.empty()) return same;
    const size_t slash = name.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "" : name.substr(0, slash + 1);
    // Only the last part is compared for closeness; the folder is taken as written, so a misspelt
    // folder gives no names and no suggestion.
    const std::string found = closest_name(name.substr(folder.size()), folder_names(dir + "/" + folder));
    return found.empty() ? "" : folder + found;
}

bool parse_index(const std::string& text, unsigned& value) {
    // Three digits at most, so the value cannot overflow and ends between 0 and 999. Whether the
    // menu has such a line is not decided here. Leading zeros are accepted: "024" is 24.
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
    // Running while `at` is at most the size, not below it, lets a trailing '+' show up as an
    // empty name: "A+" gives "A" and then "", which is refused. The fonts stay in the order they
    // are named.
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
            std::vector<std::string> fonts_there;
            // Suggestions are made from the bare names, so files without the .psf.gz ending are
            // passed over and the seven characters of the ending are cut from the others.
            for (const auto& file : folder_names(kConsoleFontDir))
                if (file.size() > 7 && file.compare(file.size() - 7, 7, ".psf.gz") == 0) fonts_there.push_back(file.substr(0, file.size() - 7));
            const std::string near = closest_name(one, fonts_there);
            report_error(d, p.at, why,
                         near.empty() ? "the console fonts come with Debian's package console-setup-linux"
                                      : "did you mean console:" + near + "?");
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

// `column` counts bytes from 1; for a quoted word it is the column of the opening quote, while
// `text` leaves the quotes out.
struct Word {
    std::string text;
    unsigned column;
};

// The words of a manifest line. '#' starts a comment only at the start of a word, so that
// "music/QP#67_1.S3M" and a cel named "QP#1" are names. A name with spaces in it is written in
// double quotes ("my picture.png"). A NUL byte or an unclosed quote is an error at its column;
// the line is then left out.
bool manifest_words(const std::string& line, const Place& at, std::vector<Word>& words, Diagnostics& d) {
    words.clear();
    if (const size_t nul = line.find('\0'); nul != std::string::npos) {
        report_error(d, {at.file, at.line, static_cast<unsigned>(nul + 1)}, "a NUL byte",
                     "the manifest is text: save it as UTF-8 text");
        return false;
    }
    // The carriage return counts as blank so that a manifest with CR LF line ends reads the same
    // as one with LF.
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    for (size_t i = 0; i < line.size();) {
        if (blank(line[i])) {
            ++i;
            continue;
        }
        if (line[i] == '#') break;
        // A quote opens a quoted name only at the start of a word; inside an unquoted word it is
        // an ordinary character. Between quotes '#' is ordinary too, and "" yields an empty word.
        if (line[i] == '"') {
            const size_t close = line.find('"', i + 1);
            if (close == std::string::npos) {
                report_error(d, {at.file, at.line, static_cast<unsigned>(i + 1)}, "a '\"' without its closing '\"'",
                             "a name with spaces is written in double quotes: \"my picture.png\"");
                return false;
            }
            words.push_back({line.substr(i + 1, close - i - 1), static_cast<unsigned>(i + 1)});
            i = close + 1;
            continue;
        }
        size_t end = i;
        while (end < line.size() && !blank(line[end])) ++end;
        words.push_back({line.substr(i, end - i), static_cast<unsigned>(i + 1)});
        i = end;
    }
    return true;
}

// The manifest's single entries: each names one source, once.
struct SingleEntry {
    const char* key;
    SourcePlace SourcePlaces::*place;
};
// "menu-text" and "menu" share one slot, as do the two cover keywords: giving both forms is
// reported as giving the entry twice. The keywords here also feed the suggestions for an unknown
// one. A new entry needs its handling in single() as well.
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

// Reads one manifest into the caller's sources, places, uses and diagnostics, which it holds by
// reference and which must outlive it. Entries in s.items and places.items correspond by position,
// and so do those in s.cels and places.cels, so both of a pair must be added together.
struct ManifestReader {
    const std::string& dir;
    IssueSources& s;
    SourcePlaces& places;
    std::vector<TextUse>& uses;
    Diagnostics& d;

    // Art made by program is named "art:NAME"; its lettering uses the issue's font and the
    // magazine's name, which read_issue takes from the manifest before any other line.
    bool load_source(const std::string&, SourcePlace& p, std::vector<uint8_t>& data, Diagnostics&,
                     uint64_t max_size = kMaxSource, const char* limit = nullptr) {
        // Failure is assumed at the start and cleared just before each successful return, so every
        // early return leaves the source marked as failed for the later steps.
        p.failed = true;
        if (p.name.rfind("art:", 0) == 0) {
            const std::string magazine(s.magazine_name.begin(), s.magazine_name.end());
            // Drawn again only when what it is drawn from changes: its name, the font, the name.
            static Memo<std::vector<uint8_t>> drawn;
            // The zero bytes keep the parts of the key apart. Without them, a change that moves
            // characters from one part to its neighbour could give the same key.
            const std::string key = p.name + '\0' + std::string(s.font.begin(), s.font.end()) + '\0' + magazine;
            if (const auto* kept = memo_find(drawn, key)) {
                data = *kept;
                p.failed = false;
                return true;
            }
            // Only a successful drawing is kept; an unknown name is looked up and reported afresh
            // each time.
            if (make_art(p.name.substr(4), s.font, data, magazine)) memo_keep(drawn, key, data);
            else {
                const std::string near = closest_name(p.name.substr(4), art_names());
                report_error(d, p.at, "no art named '" + p.name.substr(4) + "'",
                             near.empty() ? "docs/ISSUE-SOURCES.md lists the builder's art" : "did you mean art:" + near + "?");
                return false;
            }
            p.failed = false;
            return true;
        }
        std::string e;
        if (!read_file_inside(dir, p.name, data, e, max_size)) {
            const std::string near = near_file(dir, p.name);
            // Recognised by the wording of the message from read_file_inside: if that wording
            // changes, the hint about the limit no longer appears.
            const bool large = e.find(": too large (") != std::string::npos;
            // A similar file name is the first choice of hint. When it is equal but for case the
            // message says so, since the two names are easily read as the same.
            report_error(d, p.at, e,
                         near.empty() ? (large && limit ? limit : "")
                         : strcasecmp(near.c_str(), p.name.c_str()) == 0
                             ? "did you mean " + near + "? The names differ only in case, and case counts here"
                             : "did you mean " + near + "?");
            return false;
        }
        // Only real files are recorded; the builder's own art has returned above and has no file
        // to note.
        note_file(places, dir + "/" + p.name);
        p.failed = false;
        return true;
    }

    bool text_of(SourcePlace& p, std::string& text) {
        std::vector<uint8_t> bytes;
        if (!load_source(dir, p, bytes, d, kMaxTextSource,
                         "a text source may hold 1 MB, far more than the reader can show: is it the right file?"))
            return false;
        // A picture or a module given as text is one problem, not a screenful of bytes that
        // are not UTF-8.
        const std::string what = binary_kind(bytes);
        if (!what.empty()) {
            report_error(d, p.at, p.name + ": this is " + what + ", not text", "the entry takes a UTF-8 text file");
            // load_source has cleared the mark because the file could be read, so it has to be set
            // again here.
            p.failed = true;
            return false;
        }
        text.assign(bytes.begin(), bytes.end());
        return true;
    }
    std::string path_of(const SourcePlace& p) const { return dir + "/" + p.name; }

    // Each PNG is converted once a run, however many manifest lines name it: the result (or
    // the reason it failed, and what to warn of) is kept by its name and use.
    struct Converted {
        bool ok;
        std::vector<uint8_t> data;
        std::string why;
        std::vector<std::string> notes;
    };
    // The key is the file name plus a line feed and a word for the use, such as "x.png" for a
    // title and "x.png\n13" for a picture item. No name can hold a line feed, because the manifest
    // is split at them.
    std::map<std::string, Converted> converted;

    // A PNG given for a full-screen picture becomes the PCX the reader shows.
    void import_picture(SourcePlace& p, std::vector<uint8_t>& data, bool allow_mode13, bool background) {
        // `data` is replaced by the converted picture. Pixel grids are tested first and converted
        // each time, without the caches used for PNG.
        if (is_pixel_grid(data)) {
            std::vector<uint8_t> pcx;
            std::string why;
            if (!grid_to_picture(data, allow_mode13, art_palette(), pcx, why)) {
                report_error(d, p.at, p.name + ": " + why, "see 'Pixel grids' in docs/ISSUE-SOURCES.md");
                p.failed = true;
                return;
            }
            data = std::move(pcx);
            return;
        }
        // Data in another format passes through unchanged and without a message.
        if (!is_png(data)) return;
        const std::string key = p.name + (allow_mode13 ? "\n13" : "") + (background ? "\nbackground" : "");
        auto it = converted.find(key);
        if (it == converted.end()) {
            // A later build of the same process takes the conversion of the same bytes again.
            static Memo<Converted> earlier;
            // The file's bytes are part of this key because the memo outlives one reading of the
            // manifest: a picture edited between two builds under the same name must be converted
            // again.
            const std::string memo_key = key + '\0' + std::string(data.begin(), data.end());
            Converted c;
            if (const auto* kept = memo_find(earlier, memo_key)) {
                c = *kept;
            } else {
                std::string note;
                c.ok = png_to_picture(data, allow_mode13, background, art_palette(), c.data, c.why, note);
                if (!note.empty()) c.notes.push_back(note);
                memo_keep(earlier, memo_key, c);
            }
            it = converted.emplace(key, std::move(c)).first;
        }
        const Converted& c = it->second;
        if (!c.ok) {
            report_error(d, p.at, p.name + ": " + c.why);
            p.failed = true;
            return;
        }
        for (const auto& note : c.notes)
            report_warning(d, p.at, p.name + ": " + note,
                           "a cel keeps its transparency (a pixel less than half opaque becomes 0); a picture "
                           "is drawn whole");
        data = c.data;
    }

    // PNG cels are mapped to the background palette once the whole manifest is read.
    void import_cels() {
        // Starts from the builder's own palette and replaces it with that of the issue's
        // background, if there is a usable one. Its line may come after the cels in the manifest,
        // which is why this work waits until all lines are read.
        std::vector<uint8_t> palette = art_palette();
        // A 256-colour PCX ends with the byte 0x0C and 768 bytes of colours. The size is tested
        // first so that the index of the marker cannot wrap.
        if (!places.background.failed && s.background.size() >= 128 + 769 &&
            s.background[s.background.size() - 769] == 0x0C) {
            palette.assign(s.background.end() - 768, s.background.end());
            // PCX colours have 8 bits and the palette used here has 6, so 255 becomes 63.
            for (auto& v : palette) v = static_cast<uint8_t>(v >> 2);
        }
        for (size_t i = 0; i < s.cels.size(); ++i) {
            SourcePlace& p = places.cels[i];
            if (!p.failed && is_pixel_grid(s.cels[i].data)) {
                std::vector<uint8_t> cel;
                std::vector<std::string> far;
                std::string why;
                if (!grid_to_cel(s.cels[i].data, palette, cel, why, far)) {
                    report_error(d, p.at, p.name + ": " + why, "see 'Pixel grids' in docs/ISSUE-SOURCES.md");
                    p.failed = true;
                    continue;
                }
                for (const auto& note : far)
                    report_warning(d, p.at, p.name + ": " + note, "give the grid colours of the background palette's");
                s.cels[i].data = std::move(cel);
                continue;
            }
            if (p.failed || !is_png(s.cels[i].data)) continue;
            // The palette is not in this key since it stays the same through the whole loop. The
            // memo key below does include it, because the background can change from one build to
            // the next.
            auto it = converted.find(p.name + "\ncel");
            if (it == converted.end()) {
                static Memo<Converted> earlier;
                const std::string memo_key = std::string(palette.begin(), palette.end()) + '\0' +
                                             std::string(s.cels[i].data.begin(), s.cels[i].data.end());
                Converted c;
                if (const auto* kept = memo_find(earlier, memo_key)) {
                    c = *kept;
                } else {
                    c.ok = png_to_cel(s.cels[i].data, palette, c.data, c.why, c.notes);
                    memo_keep(earlier, memo_key, c);
                }
                it = converted.emplace(p.name + "\ncel", std::move(c)).first;
            }
            const Converted& c = it->second;
            if (!c.ok) {
                report_error(d, p.at, p.name + ": " + c.why);
                p.failed = true;
                continue;
            }
            // One warning a cel: its first far colour, and how many more there are (a gradient has
            // a shade for every step).
            if (!c.notes.empty()) {
                size_t more = c.notes.size() - 1;
                const std::string& last = c.notes.back();
                // The last note may stand for several colours itself. With three notes ending in
                // "and 5 ...", two follow the first; the last of them counts as 5 instead of 1,
                // giving 2 + 5 - 1 = 6. A single note is never read this way, because `more` is
                // then 0.
                if (more && last.rfind("and ", 0) == 0) more += std::strtoul(last.c_str() + 4, nullptr, 10) - 1;
                report_warning(d, p.at, p.name + ": " + c.notes.front() +
                                            (more ? " (and " + std::to_string(more) + (more == 1 ? " more colour" : " more colours") + " far from it)" : ""),
                               "give the background colours near the cel's; a saturated red becomes purple in the "
                               "builder's own palette, which has none");
            }
            s.cels[i].data = c.data;
        }
    }

    // Loads the source of a keyword that may appear once and stores the result in its member of
    // IssueSources. line() has already filled the slot and ruled out a second use.
    void single(const std::string& key, SourcePlace& p) {
        std::string text;
        if (key == "font") {
            // console_font reports its own errors but does not mark the place, so its result is
            // turned into the mark here.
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
            // The record is added only once the text has been read, and its address is used only
            // during the call: a later emplace_back may move the whole vector. Cover text, handled
            // above, keeps no such record.
            uses.emplace_back();
            if (key == "menu-text") convert_menu_text(path_of(p), text, s.menu, d, &uses.back());
            else convert_article_text(path_of(p), text, key == "music-text" ? s.music_text : s.music_message, d, &uses.back());
            return;
        }
        // The two arrays correspond by position, so an entry added to one needs its partner at the
        // same place in the other.
        std::vector<uint8_t>* targets[] = {&s.menu, &s.cover, &s.buttons, &s.cursors, &s.background,
                                           &s.title1, &s.title2, &s.module1, &s.module2, &s.intro};
        const char* keys[] = {"menu", "cover", "buttons", "cursors", "background",
                              "title1", "title2", "module1", "module2", "intro"};
        for (size_t i = 0; i < std::size(keys); ++i) {
            if (key != keys[i]) continue;
            if (!load_source(dir, p, *targets[i], d, key == "menu" ? kMaxStoredMenu : kMaxSource,
                             "the contents holds 487 lines of 31 bytes and CR LF"))
                return;
            // These three may be given as PNG or pixel grid, but not in the 320x200 mode that
            // picture items allow. The other binary entries are stored as loaded.
            if (key == "background" || key == "title1" || key == "title2") import_picture(p, *targets[i], false, key == "background");
            if (key == "menu") {
                uses.emplace_back();
                stored_text_use(path_of(p), s.menu, uses.back());
            }
        }
    }

    // Handles "article-text", "article" and "picture", whose words are the keyword, the index, the
    // file name and, for article-text alone, an optional "wrap".
    void item(const std::string& key, const std::vector<Word>& w, const Place& line_at) {
        unsigned index;
        const bool text = key == "article-text";
        if (w.size() < 3) {
            report_error(d, line_at, "'" + key + "' takes an item index and a file name" + (text ? " (and 'wrap')" : ""));
            return;
        }
        if (!parse_index(w[1].text, index)) {
            // Its title is not reported as well: the index that would have placed it is the mistake.
            unsigned digits = 0;
            // Takes the digits the word begins with, so "24x" drops item 24. Stopping once the
            // number passes 999 keeps a long row of digits from overflowing. A word that starts
            // with no digit names no line and records nothing.
            for (char ch : w[1].text) {
                if (ch < '0' || ch > '9') break;
                digits = digits * 10 + static_cast<unsigned>(ch - '0');
                if (digits > 999) break;
            }
            if (!w[1].text.empty() && w[1].text[0] >= '0' && w[1].text[0] <= '9') places.dropped_items.push_back(digits);
            report_error(d, {places.manifest, line_at.line, w[1].column}, "'" + w[1].text + "' is not an item index",
                         "an item is a menu line from 0 to 486");
            return;
        }
        // "wrap" has a meaning only for article-text; after an article or picture it is reported
        // as an extra word.
        const bool wrap = text && w.size() >= 4 && w[3].text == "wrap";
        if (w.size() >= 4 && !wrap) {
            if (text && closest_name(w[3].text, {"wrap"}) == "wrap")
                return report_error(d, {places.manifest, line_at.line, w[3].column}, "'" + w[3].text + "': did you mean 'wrap'?");
            return extra_word(w[3], line_at.line);
        }
        if (w.size() > 4) return extra_word(w[4], line_at.line);
        // Keeps two places: that of the file name, for errors about the source, and that of the
        // index, for those about the item's number.
        places.items.push_back({{places.manifest, line_at.line, w[2].column}, w[2].text, false,
                                {places.manifest, line_at.line, w[1].column}});
        SourcePlace& placed = places.items.back();
        const SourcePlace& p = placed;
        IssueSources::Item item{index, key == "picture" ? kKindPicture : kKindArticle, {}};
        // An item whose source fails is still an item, so that its menu line is not reported too.
        if (text) {
            std::string source;
            if (text_of(placed, source)) {
                // The position of the record about to be added, not a pointer to it, since `uses`
                // goes on growing.
                placed.use = static_cast<int>(uses.size());
                uses.emplace_back();
                ArticleOptions options;
                options.wrap = wrap;
                options.item = true;
                convert_article_text(path_of(p), source, item.data, d, &uses.back(), options);
            }
        } else if (load_source(dir, placed, item.data, d, key == "article" ? kMaxStoredArticle : kMaxSource,
                               "an article holds at most 65535 bytes")) {
            // Picture items are the one use that may keep 320x200, so the flag for that mode is
            // true here alone.
            if (key == "picture") import_picture(placed, item.data, true, false);
            if (key == "article") {
                placed.use = static_cast<int>(uses.size());
                uses.emplace_back();
                stored_text_use(path_of(p), item.data, uses.back());
            }
        }
        s.items.push_back(std::move(item));
    }

    void cel(const std::vector<Word>& w, const Place& line_at) {
        if (w.size() < 3) return report_error(d, line_at, "'cel' takes a name and a file name");
        if (w.size() > 3) return extra_word(w[3], line_at.line);
        SourcePlace p{{places.manifest, line_at.line, w[2].column}, w[2].text, false,
                      {places.manifest, line_at.line, w[1].column}};
        IssueSources::Cel cel{w[1].text, {}};
        // The result is not tested: a cel that fails to load is still added to both lists, which
        // keeps them in step, and import_cels passes over it by its mark.
        load_source(dir, p, cel.data, d);
        s.cels.push_back(std::move(cel));
        places.cels.push_back(p);
    }

    // The magazine's name, shown in the contents header in place of the stored one's and in
    // the window's title: CWI-2 text of at most 21 characters, no markup.
    void magazine(const std::string& name) {
        const Place& at = places.magazine;
        std::vector<uint8_t> line;
        // Errors from the conversion are gathered apart and thrown away; the name gets a single
        // message below that says which rule it breaks.
        Diagnostics quiet;
        convert_menu_text(places.manifest, name, line, quiet);
        while (line.size() > 2 && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) line.pop_back();
        const bool marks = name.find('{') != std::string::npos;
        // The length is that of the converted line, one byte a character, so an accented letter
        // that takes two bytes in UTF-8 counts once.
        if (quiet.errors || marks || line.size() > kMaxNameGlyphs || name.empty()) {
            report_error(d, at,
                         marks ? "a name takes no markup"
                         : quiet.errors ? "the name holds a character the code page cannot show"
                                        : "a name of " + std::to_string(line.size()) + " characters",
                         "the contents header has room for 21 characters of CWI-2 before 'page'");
            return;
        }
        s.magazine_name = line;
        uses.emplace_back();
        for (size_t i = 0; i < line.size(); ++i)
            if (uses.back().glyph[line[i]].line == 0) uses.back().glyph[line[i]] = {at.file, at.line, static_cast<unsigned>(at.column + i)};
    }

    // A word too many on a line, with the hint for a name that has a space in it.
    void extra_word(const Word& w, unsigned line_number) {
        report_error(d, {places.manifest, line_number, w.column}, "an extra word '" + w.text + "'",
                     "a name with a space in it is written in double quotes: \"my picture.png\"");
    }

    // Finds the kind of a manifest line from its first word and passes it on. Blank and comment
    // lines give no words and end here, as does a line whose quoting is broken, which has been
    // reported already.
    void line(const std::string& text, unsigned number) {
        std::vector<Word> w;
        if (!manifest_words(text, {places.manifest, number, 0}, w, d) || w.empty()) return;
        const std::string& key = w[0].text;
        const Place at{places.manifest, number, w[0].column};
        if (key == "magazine") {
            if (w.size() < 2)
                return report_error(d, at, "'magazine' takes the magazine's name",
                                    "in double quotes when it has a space: magazine \"My Magazine #1\"");
            if (w.size() > 2) return extra_word(w[2], number);
            if (places.magazine.line)
                return report_error(d, at, "'magazine' given twice (first on line " + std::to_string(places.magazine.line) + ")");
            // The place is recorded before the name is examined, so a second line is reported as a
            // repetition even if the first name was refused.
            places.magazine = {places.manifest, number, w[1].column};
            return magazine(w[1].text);
        }
        if (key == "hidden-page") {
            if (w.size() < 2 || w[1].text != "yes")
                return report_error(d, at, "'hidden-page' takes the word yes",
                                    "hidden-page yes: the last page of the contents is the hidden page");
            if (w.size() > 2) return extra_word(w[2], number);
            s.last_page_hidden = true;
            places.hidden_page = at;
            return;
        }
        for (const auto& single_entry : kSingles) {
            if (key != single_entry.key) continue;
            if (w.size() < 2) return report_error(d, at, "'" + key + "' takes one file name");
            if (w.size() > 2) return extra_word(w[2], number);
            SourcePlace& slot = places.*single_entry.place;
            // A slot with a name in it is taken. It is filled before the source is loaded, so an
            // entry whose file fails still counts as given.
            if (!slot.name.empty())
                return report_error(d, at, "'" + key + "' given twice (first on line " + std::to_string(slot.at.line) + ")");
            slot = {{places.manifest, number, w[1].column}, w[1].text, false, at};
            return single(key, slot);
        }
        if (key == "article-text" || key == "article" || key == "picture") return item(key, w, at);
        if (key == "cel") return cel(w, at);
        // An item's line with a misspelt keyword still names the item's menu line: its title is
        // no title without an item, only this mistake.
        unsigned index;
        // Three words with a number second look like an item, so its index is recorded as dropped.
        if (w.size() >= 3 && parse_index(w[1].text, index)) places.dropped_items.push_back(index);
        std::vector<std::string> keywords = {"article-text", "article", "picture", "cel", "hidden-page", "magazine"};
        for (const auto& single_entry : kSingles) keywords.push_back(single_entry.key);
        const std::string near = closest_name(key, keywords);
        report_error(d, at, "unknown keyword '" + key + "'", near.empty() ? "" : "did you mean '" + near + "'?");
    }
};

}  // namespace

// Fills the sources and their places as far as possible, going on after most errors so that one
// run reports many of them. places.manifest stays empty if issue.txt could not be read, and
// build_issue relies on that.
void read_issue(const std::string& dir, IssueSources& s, SourcePlaces& places, std::vector<TextUse>& uses,
                Diagnostics& d) {
    places = SourcePlaces{};
    std::vector<uint8_t> bytes;
    std::string error;
    struct stat st;
    if (stat(dir.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
        const size_t slash = dir.find_last_of('/');
        // The folder part of the path: "a/issue.txt" gives "a", "issue.txt" gives ".", and
        // "/issue.txt" gives "/", for which one character is kept instead of none.
        const std::string folder = slash == std::string::npos ? "." : dir.substr(0, slash ? slash : 1);
        report_error(d, {dir, 0, 0}, "a file, not a folder",
                     "give the folder that holds issue.txt: " + folder);
        return;
    }
    if (!read_file_inside(dir, "issue.txt", bytes, error, 1u << 20)) {
        report_error(d, {}, error);
        return;
    }
    places.dir = dir;
    places.manifest = dir + "/issue.txt";
    note_file(places, places.manifest);
    std::string text(bytes.begin(), bytes.end());
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) {
        // An error, yet the three bytes are removed and reading goes on; otherwise they would
        // stick to the first word and cause a second, misleading message.
        report_error(d, {places.manifest, 1, 1}, "a byte-order mark", "save the file as UTF-8 without one");
        text.erase(0, 3);
    }
    ManifestReader reader{dir, s, places, uses, d, {}};
    std::vector<std::string> lines;
    {
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
    }
    // The font and the magazine's name come first wherever the manifest gives them: the
    // builder's art is lettered with both, so the order of the lines does not matter.
    std::vector<bool> taken(lines.size());
    for (size_t n = 0; n < lines.size(); ++n) {
        // This pass looks at every line just to find two keywords. Its complaints are discarded,
        // because a faulty line is not taken and the second pass reports it with its proper
        // number.
        Diagnostics quiet;
        std::vector<Word> w;
        if (!manifest_words(lines[n], {places.manifest, 0, 0}, w, quiet) || w.empty()) continue;
        if (w[0].text != "font" && w[0].text != "magazine") continue;
        taken[n] = true;
        // Lines are numbered from 1 by their position in the file, so reading these out of order
        // does not alter the places in messages.
        reader.line(lines[n], static_cast<unsigned>(n + 1));
    }
    for (size_t n = 0; n < lines.size(); ++n)
        if (!taken[n]) reader.line(lines[n], static_cast<unsigned>(n + 1));
    reader.import_cels();
}

// Gives one line such as "3 items (2 articles, 1 picture), 1 cel, ...", with the singular for
// exactly 1. The hidden page is mentioned only when its number is not 0.
std::string summary_text(const IssueSummary& m) {
    auto count = [](unsigned n, const char* one, const char* many) {
        return std::to_string(n) + " " + (n == 1 ? one : many);
    };
    return count(m.articles + m.pictures, "item", "items") + " (" + count(m.articles, "article", "articles") + ", " +
           count(m.pictures, "picture", "pictures") + "), " + count(m.cels, "cel", "cels") + ", " +
           count(m.modules, "module", "modules") + ", " + count(m.article_pages, "article page", "article pages") +
           ", " + std::to_string(m.size) + " bytes" +
           (m.hidden_page ? ", contents page " + std::to_string(m.hidden_page) + " hidden (" +
                                count(m.hidden_items, "item", "items") + ")"
                          : "");
}

bool build_issue(const std::string& dir, std::vector<uint8_t>& program, Diagnostics& d, IssueSummary* summary,
                 std::vector<SourceFile>* files) {
    IssueSources s;
    SourcePlaces places;
    std::vector<TextUse> uses;
    // Comes before read_issue, whose conversions look into the memos.
    memo_next_build();
    read_issue(dir, s, places, uses, d);
    // Handed over ahead of the first early return, so the caller gets the list of files read even
    // when the build fails.
    if (files) *files = places.files;
    if (places.manifest.empty()) return false;
    check_sources(s, places, uses, d);
    // Counts whatever is in `d`, including errors that were there before the call; warnings do not
    // stop the build.
    if (d.errors) return false;
    if (!pack_issue(s, program, d)) return false;
    if (summary) {
        *summary = IssueSummary{};
        for (const auto& item : s.items) {
            if (item.kind == kKindPicture) {
                ++summary->pictures;
                continue;
            }
            ++summary->articles;
            // Pages have twenty lines, counted by their carriage returns: 19 give one page, 45
            // give 45 / 20 + 1 = 3, and an empty article still counts as one.
            summary->article_pages += static_cast<unsigned>(std::count(item.data.begin(), item.data.end(), 0x0D)) / 20 + 1;
        }
        summary->cels = static_cast<unsigned>(s.cels.size());
        summary->modules = !s.module1.empty() + !s.module2.empty();
        summary->size = program.size();
        if (s.last_page_hidden) {
            // The last page's number, counted from 1, at 40 menu lines a page: 80 lines make it 2.
            // Item 44 is then on it, as 44 / 40 + 1 = 2, while item 28 is on page 1.
            summary->hidden_page = padded_menu_lines(s) / 40;
            for (const auto& item : s.items) summary->hidden_items += item.index / 40 + 1 == summary->hidden_page;
        }
    }
    return true;
}

// Packs the program as well, so that errors found only in packing are reported too.
bool check_issue(const std::string& dir, Diagnostics& d, IssueSummary* summary) {
    std::vector<uint8_t> program;
    return build_issue(dir, program, d, summary);
}
