#include "tools/qpmake/text_sources.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <sstream>

#include "data/text_format.h"
#include "pc/cwi2.h"

namespace {

// Counted in glyphs, not bytes: colour marks and cel names take bytes but no width.
constexpr unsigned kArticleWidth = 78;
constexpr size_t kMenuLines = 487;
constexpr unsigned kPageLines = 20;
// Pages are line ends / 20 + 1, so 1979 line ends give 98 + 1 = 99 pages and 1980 would give 100.
constexpr unsigned kMaxLineEnds = 1979;  // 99 pages: the page counter has two digits

std::string hex_byte(unsigned b) {
    char s[8];
    std::snprintf(s, sizeof s, "%02Xh", b & 0xFF);
    return s;
}

std::string code_point(char32_t c) {
    char s[16];
    std::snprintf(s, sizeof s, "U+%04X", static_cast<unsigned>(c));
    return s;
}

// Overlong is kept apart from invalid only so that the message can say what is wrong; both yield
// FFFDh and fail the line.
enum class Utf8 { kOk, kInvalid, kOverlong };

// One UTF-8 character from s at i; advances i past it (past the lead byte alone when the
// sequence is broken).
char32_t next_char(const std::string& s, size_t& i, Utf8& status) {
    // The caller makes sure that i is inside s, as the lead byte is read without a check.
    status = Utf8::kOk;
    const auto b = static_cast<unsigned char>(s[i++]);
    if (b < 0x80) return b;
    auto cont = [&](size_t at) { return at < s.size() && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80; };
    // Continuation bytes (80h to BFh) and F5h and above cannot lead. C0h and C1h are let through
    // here, so that C0 AFh decodes to 2Fh and is then caught as overlong.
    int more = b >= 0xC0 && b < 0xE0 ? 1 : b >= 0xE0 && b < 0xF0 ? 2 : b >= 0xF0 && b < 0xF5 ? 3 : -1;
    if (more < 0) return status = Utf8::kInvalid, 0xFFFD;
    // All continuation bytes are tested before i moves past them, so a broken or cut-off sequence
    // costs only its lead byte and the next call starts right behind it.
    for (int k = 0; k < more; ++k)
        if (!cont(i + static_cast<size_t>(k))) return status = Utf8::kInvalid, 0xFFFD;
    // The mask keeps the lead's payload: 1Fh, 0Fh or 07h for one, two or three more bytes. E2 82
    // ACh gives 2, then 82h, then 20ACh.
    char32_t c = b & (0x3F >> more);
    for (int k = 0; k < more; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
    // Indexed by the number of continuation bytes: the smallest character that needs a sequence of
    // that length.
    const char32_t least[] = {0, 0x80, 0x800, 0x10000};
    if (c < least[more]) return status = Utf8::kOverlong, 0xFFFD;
    // Surrogates are no characters, and a lead of F4h can still reach beyond 10FFFFh.
    if ((c >= 0xD800 && c < 0xE000) || c > 0x10FFFF) return status = Utf8::kInvalid, 0xFFFD;
    return c;
}

bool is_curly_quote(char32_t c) { return (c >= 0x2018 && c <= 0x201F) || c == 0x2039 || c == 0x203A; }

// A letter and a combining accent behind it, as an editor that decomposes saves them (a Mac's
// "o" and U+0308 for "ö"): the one letter they make, or 0.
char32_t compose(char32_t base, char32_t mark) {
    struct Accent {
        char32_t mark;
        const char* bases;        // ASCII letters
        const char32_t* letters;  // what each becomes
    };
    static const char32_t acute[] = {U'á', U'é', U'í', U'ó', U'ú', U'ý', U'Á', U'É', U'Í', U'Ó', U'Ú', U'Ý'};
    static const char32_t diaeresis[] = {U'ä', U'ë', U'ï', U'ö', U'ü', U'ÿ', U'Ä', U'Ë', U'Ï', U'Ö', U'Ü'};
    static const char32_t double_acute[] = {U'ő', U'ű', U'Ő', U'Ű'};
    static const char32_t grave[] = {U'à', U'è', U'ì', U'ò', U'ù', U'À', U'È', U'Ì', U'Ò', U'Ù'};
    static const char32_t circumflex[] = {U'â', U'ê', U'î', U'ô', U'û', U'Â', U'Ê', U'Î', U'Ô', U'Û'};
    static const char32_t tilde[] = {U'ñ', U'ã', U'õ', U'Ñ', U'Ã', U'Õ'};
    static const char32_t cedilla[] = {U'ç', U'Ç'};
    static const char32_t ring[] = {U'å', U'Å'};
    static const Accent kAccents[] = {
        {0x0301, "aeiouyAEIOUY", acute}, {0x0308, "aeiouyAEIOU", diaeresis}, {0x030B, "ouOU", double_acute},
        {0x0300, "aeiouAEIOU", grave},   {0x0302, "aeiouAEIOU", circumflex}, {0x0303, "naoNAO", tilde},
        {0x0327, "cC", cedilla},         {0x030A, "aA", ring},
    };
    for (const auto& a : kAccents)
        if (a.mark == mark)
            for (size_t i = 0; a.bases[i]; ++i)
                if (static_cast<char32_t>(a.bases[i]) == base) return a.letters[i];
    return 0;
}

// The hint for a character the code page lacks, where one is near: the Hungarian letters typed
// with the wrong accent, dashes, the ellipsis and invisible characters.
std::string missing_hint(char32_t c) {
    switch (c) {
        case U'õ': case U'ô': return "did you mean \u0151 (o with the double acute)? \u00F5 and \u00F4 are its usual stand-ins";
        case U'Õ': case U'Ô': return "did you mean \u0150 (O with the double acute)? \u00D5 and \u00D4 are its usual stand-ins";
        case U'û': case U'ũ': return "did you mean \u0171 (u with the double acute)? \u00FB and \u0169 are its usual stand-ins";
        case U'Û': case U'Ũ': return "did you mean \u0170 (U with the double acute)? \u00DB and \u0168 are its usual stand-ins";
        case 0x2013: case 0x2014: case 0x2212: return "a dash: use '-'";
        case 0x2026: return "an ellipsis: use three dots, ...";
        case 0x00AD: return "a soft hyphen, which most editors do not show: take it away";
        case 0x200B: case 0x200C: case 0x200D: case 0x2060: return "an invisible character: take it away";
        case 0x20AC: return "the code page has no euro sign: write EUR";
        default: return "";
    }
}

// Printable ASCII maps to itself; anything else is searched in the table from byte 1 up, so the
// lowest match wins. Byte 0 is not tried, and -1 means the code page lacks the character.
int to_cp437(char32_t c) {
    if (c >= 0x20 && c < 0x7F) return static_cast<int>(c);
    for (int i = 1; i < 256; ++i) if (cp437_to_unicode(static_cast<uint8_t>(i)) == c) return i;
    return -1;
}

// bytes and byte_columns run in parallel. glyph_columns has entries only for bytes that show, so
// its size is the line's visible width.
struct Line {
    std::vector<uint8_t> bytes;
    std::vector<unsigned> byte_columns;   // the source column each byte came from
    std::vector<unsigned> glyph_columns;  // the source column of each glyph
};

// What the reader's drawing of an article's page does with a byte that the code page shows as
// a glyph elsewhere (CP437's symbols: "→" is 1Ah, "♪" 0Dh), or null for a byte it draws.
const char* page_control(uint8_t b) {
    // The texts complete a hint that starts with "its byte 1Ah", so they begin with a verb.
    switch (b) {
        case 0x00: return "ends the article there";
        case 0x0A: return "is skipped: it shows nothing";
        case 0x0D: return "ends the line there";
        case 0x1A: return "ends the page there";
        default: return nullptr;
    }
}

// Where a line's problems are reported; `d` null converts silently.
struct Sink {
    Diagnostics* d;
    const std::string* file;
    unsigned line;
    TextUse* use;
    bool article = false;  // an article's line: the bytes the reader's page drawing acts on are refused
    bool menu = false;     // a contents line: the menu draws only the highlight mark
    void error(unsigned column, const std::string& message, const std::string& hint = "") const {
        if (d) report_error(*d, {*file, line, column}, message, hint);
    }
};

// The attribute carries over from line to line, while attributes holds one entry per glyph of the
// current line and is cleared by the caller before each line.
struct CoverState {
    uint8_t attribute = 0x07;
    std::vector<uint8_t> attributes;
};

// Converts one source line. Returns false when it held an error.
bool convert_line(const std::string& src, bool cp437, Line& line, const Sink& sink, bool* noend = nullptr,
                  CoverState* cover = nullptr) {
    bool ok = true, bad_utf8_seen = false;
    unsigned column = 0;
    auto put = [&](uint8_t b, bool glyph) {
        line.bytes.push_back(b);
        line.byte_columns.push_back(column);
        if (glyph) {
            line.glyph_columns.push_back(column);
            if (cover) cover->attributes.push_back(cover->attribute);
            if (sink.use && sink.use->glyph[b].line == 0) sink.use->glyph[b] = {*sink.file, sink.line, column};
        }
    };
    unsigned pending = 0;  // the rest of a markup's columns, counted once its bytes are placed
    for (size_t i = 0; i < src.size();) {
        column += 1 + pending;
        pending = 0;
        if (src[i] == '{' && i + 1 < src.size() && src[i + 1] == '{') {  // "{{" is a brace
            put('{', true);
            i += 2;
            ++column;
            continue;
        }
        if (src[i] == '{') {
            const unsigned at = column;
            size_t close = src.find('}', i);
            if (close == std::string::npos) {
                sink.error(at, "a '{' without its '}'", "write {{ for a brace");
                return false;
            }
            const std::string tag = src.substr(i + 1, close - i - 1);
            pending = static_cast<unsigned>(close - i);
            i = close + 1;
            if (sink.menu && (tag == "acc" || tag == "plain")) {
                const uint8_t byte = tag == "acc" ? kMarkAccent : kMarkPlain;
                sink.error(at, "{" + tag + "} in a contents line: the menu knows only {hl}, and draws this mark as '" +
                                   cwi2_to_utf8(byte) + "'",
                           "{hl} colours the line from there to its end; the menu has no other colour");
                ok = false;
            } else if (!cp437 && tag == "hl") put(kMarkHighlight, false);
            else if (!cp437 && tag == "plain") put(kMarkPlain, false);
            else if (!cp437 && tag == "acc") put(kMarkAccent, false);
            else if (!cp437 && tag.rfind("cel ", 0) == 0) {
                const std::string name = tag.substr(4);
                if (name.empty() || name.size() > kCelNameMax || name.find('.') != std::string::npos) {
                    sink.error(at, "a cel name has 1 to 8 characters");
                    ok = false;
                    continue;
                }
                put(kMarkCel, false);
                for (char c : name + ".CEL") put(static_cast<uint8_t>(c), false);
                if (sink.use) sink.use->cels.push_back({name, {*sink.file, sink.line, at}});
            } else if (!cp437 && tag == "noend" && noend) {
                if (i != src.size()) {
                    sink.error(at, "{noend} must end the text");
                    ok = false;
                }
                *noend = true;
            } else if (cp437 && tag.rfind("attr ", 0) == 0 && cover) {
                const std::string hex = tag.substr(5);
                unsigned value = 0;
                bool digits = !hex.empty() && hex.size() <= 2;
                for (char h : hex) {
                    const int digit = h >= '0' && h <= '9' ? h - '0' : h >= 'A' && h <= 'F' ? h - 'A' + 10 : h >= 'a' && h <= 'f' ? h - 'a' + 10 : -1;
                    if (digit < 0) digits = false;
                    value = value * 16 + static_cast<unsigned>(digit < 0 ? 0 : digit);
                }
                if (!digits) {
                    sink.error(at, "{attr XX} takes two hexadecimal digits");
                    ok = false;
                }
                cover->attribute = static_cast<uint8_t>(value);
            } else if (!cp437 && (tag == "page" || tag == "noend")) {
                // Known marks in the wrong place: not "unknown markup".
                if (tag == "page")
                    sink.error(at, "{page} must stand alone on its line",
                               "nothing else on that line, not even a space");
                else
                    sink.error(at, "{noend} must end the text", "it goes at the very end of the last line");
                ok = false;
            } else {
                std::vector<std::string> known = cp437 ? std::vector<std::string>{"attr 07"}
                                                       : std::vector<std::string>{"hl", "acc", "plain", "noend", "page"};
                std::string near = tag.rfind("cel", 0) == 0 || tag.rfind("cl ", 0) == 0 ? "" : closest_name(tag, known);
                if (!cp437 && near.empty() && tag.find(' ') != std::string::npos &&
                    closest_name(tag.substr(0, tag.find(' ')), {"cel"}) == "cel")
                    near = "cel" + tag.substr(tag.find(' '));
                if (cp437 && near.empty() && tag.find(' ') != std::string::npos &&
                    closest_name(tag.substr(0, tag.find(' ')), {"attr"}) == "attr")
                    near = "attr" + tag.substr(tag.find(' '));
                sink.error(at, "unknown markup {" + tag + "}",
                           near.empty() ? "write {{ for a brace" : "did you mean {" + near + "}? ({{ writes a brace)");
                ok = false;
            }
            continue;
        }
        const size_t start = i;
        Utf8 status;
        char32_t c = next_char(src, i, status);
        if (status == Utf8::kOk && i < src.size() && static_cast<unsigned char>(src[i]) >= 0xCC &&
            static_cast<unsigned char>(src[i]) <= 0xCD) {
            // A combining accent (U+0300 to U+036F) behind a letter: the letter it makes.
            size_t after = i;
            Utf8 mark_status;
            const char32_t mark = next_char(src, after, mark_status);
            if (mark_status == Utf8::kOk && mark >= 0x0300 && mark <= 0x036F) {
                if (const char32_t letter = compose(c, mark)) {
                    c = letter;
                    i = after;
                    pending += 1;  // the accent's own column
                }
            }
        }
        if (status != Utf8::kOk) {
            ok = false;
            if (bad_utf8_seen) continue;
            bad_utf8_seen = true;
            if (status == Utf8::kOverlong)
                sink.error(column, "an overlong UTF-8 sequence",
                           "it is invalid, not the character it spells: C0 AFh is no '/'");
            else
                sink.error(column, "not UTF-8 (byte " + hex_byte(static_cast<unsigned char>(src[start])) + ")",
                           "save the file as UTF-8; it may be in Latin-2 or another 8-bit code page");
            continue;
        }
        if (c == '\t') {
            sink.error(column, "a TAB", "use spaces: the reader draws a TAB as a glyph of its own");
            ok = false;
            continue;
        }
        if (c == 0xFEFF) {
            sink.error(column, "a byte-order mark", "save the file as UTF-8 without one");
            ok = false;
            continue;
        }
        const int byte = c < 0x20 ? -1 : cp437 ? to_cp437(c) : unicode_to_cwi2(c);
        if (byte < 0) {
            if (is_curly_quote(c))
                sink.error(column, "a curly quote (" + code_point(c) + ") the code page cannot show",
                           "use a straight \" or '");
            else if (c >= 0x0300 && c <= 0x036F)
                sink.error(column, "a combining accent (" + code_point(c) + ") on no letter the code page has with it",
                           "the file holds its accents apart from their letters: save it with them composed (NFC)");
            else
                sink.error(column, "a character the code page cannot show (" + code_point(c) + ")", missing_hint(c));
            ok = false;
            continue;
        }
        if (const char* what = sink.article ? page_control(static_cast<uint8_t>(byte)) : nullptr) {
            sink.error(column, "a character the reader cannot show in an article (" + code_point(c) + ")",
                       "its byte " + hex_byte(static_cast<unsigned>(byte)) + " " + what);
            ok = false;
            continue;
        }
        put(static_cast<uint8_t>(byte), true);
    }
    return ok;
}

// The lines of a text, at most `most` of them (the rest is not split: it is past a limit).
std::vector<std::string> split_lines(const std::string& text, size_t most, size_t* total = nullptr) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size() && lines.size() < most) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string l = text.substr(at, end - at);
        if (!l.empty() && l.back() == '\r') l.pop_back();
        lines.push_back(std::move(l));
        at = end + 1;
    }
    if (total) *total = lines.size() + (at < text.size() ? std::count(text.begin() + static_cast<long>(at), text.end(), '\n') +
                                                              (text.back() != '\n') : 0);
    return lines;
}

// A byte-order mark at the start is reported once, at line 1, column 1, and then dropped.
std::vector<std::string> source_lines(const std::string& name, const std::string& text, Diagnostics& d, bool& ok,
                                      size_t most = SIZE_MAX, size_t* total = nullptr) {
    auto lines = split_lines(text, most, total);
    if (!lines.empty() && lines[0].rfind("\xEF\xBB\xBF", 0) == 0) {
        report_error(d, {name, 1, 1}, "a byte-order mark", "save the file as UTF-8 without one");
        lines[0].erase(0, 3);
        ok = false;
    }
    return lines;
}

// An exact match: a space before or behind the mark makes it an ordinary line, and convert_line
// then reports it.
bool is_page_mark(const std::string& line) { return line == "{page}"; }

// Joins each paragraph (lines of text up to a blank line, an indented line, a line with a cel
// or a page mark, which stay as written) and wraps it at the article width.
// A word longer than a line: where it starts.
struct LongWord {
    unsigned line, column;
};

std::vector<std::pair<std::string, unsigned>> wrap_paragraphs(const std::vector<std::string>& lines,
                                                              std::vector<LongWord>& long_words) {
    std::vector<std::pair<std::string, unsigned>> out;
    std::vector<std::string> words;
    unsigned first = 0;
    auto flush = [&] {
        std::string current;
        unsigned length = 0;
        for (const auto& w : words) {
            const unsigned wl = visible_length(w);
            if (!current.empty() && length + 1 + wl > kArticleWidth) {
                out.push_back({current, first});
                current.clear();
                length = 0;
            }
            if (!current.empty()) {
                current += ' ';
                ++length;
            }
            current += w;
            length += wl;
        }
        if (!current.empty()) out.push_back({current, first});
        words.clear();
    };
    for (unsigned n = 0; n < lines.size(); ++n) {
        const std::string& l = lines[n];
        const bool verbatim = l.empty() || l[0] == ' ' || is_page_mark(l) || l.find("{cel ") != std::string::npos ||
                              l.find("{noend}") != std::string::npos;
        if (verbatim) {
            flush();
            out.push_back({l, n + 1});
            continue;
        }
        if (words.empty()) first = n + 1;
        // The words and the columns they start at (counted in characters, as the messages are).
        unsigned column = 0;
        for (size_t i = 0; i < l.size();) {
            if (l[i] == ' ') {
                ++i, ++column;
                continue;
            }
            const size_t end = std::min(l.find(' ', i), l.size());
            std::string w = l.substr(i, end - i);
            if (visible_length(w) > kArticleWidth) long_words.push_back({n + 1, column + 1});
            for (size_t k = i; k < end; ++k) column += (static_cast<unsigned char>(l[k]) & 0xC0) != 0x80;
            words.push_back(std::move(w));
            i = end;
        }
    }
    flush();
    return out;
}

// Overwrites error with the formatted diagnostics, less their last character, even on success.
// Success needs both the converter's own result and an error count of 0.
bool join_errors(bool ok, const Diagnostics& d, std::string& error) {
    error = format_diagnostics(d);
    if (!error.empty()) error.pop_back();
    return ok && d.errors == 0;
}

}  // namespace

// Runs the real conversion without reporting, so markup counts as nothing: "{hl}Title{plain}" is 5
// wide. On a line with an error the glyphs placed so far count, so "a{b" gives 1.
unsigned visible_length(const std::string& line) {
    Line converted;
    static const std::string kNone;
    convert_line(line, false, converted, Sink{nullptr, &kNone, 0, nullptr});
    return static_cast<unsigned>(converted.glyph_columns.size());
}

bool convert_menu_text(const std::string& name, const std::string& text, std::vector<uint8_t>& out, Diagnostics& d,
                       TextUse* use) {
    out.clear();
    bool ok = true;
    size_t total = 0;
    const auto lines = source_lines(name, text, d, ok, kMenuLines + 1, &total);
    for (size_t n = 0; n < lines.size(); ++n) {
        Line line;
        const unsigned number = static_cast<unsigned>(n + 1);
        if (n == kMenuLines) {
            report_error(d, {name, number, 1}, "the contents holds 487 lines (items 0 to 486); this is line " +
                                                   std::to_string(number) + " of " + std::to_string(total),
                         "line N of the file is the title of item N - 1");
            return false;
        }
        Sink sink{&d, &name, number, use};
        sink.menu = true;
        if (!convert_line(lines[n], false, line, sink)) ok = false;
        if (line.bytes.size() > 31) {
            const bool spaces = std::all_of(line.bytes.begin() + 31, line.bytes.end(), [](uint8_t b) { return b == ' '; });
            if (spaces)
                report_error(d, {name, number, line.byte_columns[31]},
                             "longer than the 31 bytes of a menu line: the " + std::to_string(line.bytes.size() - 31) +
                                 " past them are spaces at the line's end, which do not show",
                             "take the spaces at the end of the line away");
            else
                report_error(d, {name, number, line.byte_columns[31]},
                             "longer than the 31 bytes of a menu line (marks included)");
            ok = false;
        }
        line.bytes.resize(31, ' ');
        out.insert(out.end(), line.bytes.begin(), line.bytes.end());
        out.push_back('\r');
        out.push_back('\n');
    }
    return ok;
}

bool convert_article_text(const std::string& name, const std::string& text, std::vector<uint8_t>& out,
                          Diagnostics& d, TextUse* use, ArticleOptions options) {
    out.clear();
    bool ok = true;
    const auto lines = source_lines(name, text, d, ok);
    std::vector<std::pair<std::string, unsigned>> work;
    if (options.wrap) {
        // The characters are checked line by line as written; the wrapped lines are converted
        // silently, and only a word too long for a line is reported, at its paragraph.
        for (size_t n = 0; n < lines.size(); ++n) {
            Line line;
            if (is_page_mark(lines[n])) continue;
            if (!convert_line(lines[n], false, line, Sink{&d, &name, static_cast<unsigned>(n + 1), use, true}, nullptr))
                ok = false;
        }
        std::vector<LongWord> long_words;
        work = wrap_paragraphs(lines, long_words);
        for (const auto& w : long_words) {
            report_error(d, {name, w.line, w.column}, "a word longer than the 78 characters of a line",
                         "a word this long does not fit a line: break it with a space");
            ok = false;
        }
    } else {
        for (size_t n = 0; n < lines.size(); ++n) work.push_back({lines[n], static_cast<unsigned>(n + 1)});
    }
    bool noend = false;
    unsigned line_ends = 0;
    // Each line written: where it starts in `out`, the source line it came from, and whether
    // it shows nothing (no byte but spaces).
    struct Written {
        size_t start;
        unsigned source;
        bool blank;
    };
    std::vector<Written> written;
    // The colour mark in force and where it was written: a colour holds across line ends to
    // the end of the page, so one left open colours every line below it.
    uint8_t colour = 0xAC;
    Place colour_at;
    auto page_ends = [&] {
        if (colour != 0xAC && d.errors == 0)
            report_warning(d, colour_at,
                           std::string(colour == 0xAB ? "{hl}" : "{acc}") + " without its end: every line below it to the "
                           "end of the page is drawn in the " + (colour == 0xAB ? "highlight" : "accent") + " colour",
                           "end it with {plain}");
        colour = 0xAC;
    };
    bool cut = false;  // stopped past a limit: what follows is not converted
    for (size_t k = 0; k < work.size(); ++k) {
        if (line_ends > kMaxLineEnds || out.size() > 65535) {
            cut = true;
            ok = false;
            break;
        }
        const auto& [source, number] = work[k];
        const bool last = k + 1 == work.size();
        if (is_page_mark(source)) {
            // Blank lines before a page mark would only push it onto a page of their own.
            while (!written.empty() && written.back().blank && line_ends % kPageLines != 0) {
                out.resize(written.back().start);
                written.pop_back();
                --line_ends;
            }
            if (line_ends % kPageLines != 0) {
                while (line_ends % kPageLines != 0) {
                    out.push_back('\r');
                    out.push_back('\n');
                    written.push_back({out.size() - 2, number, true});
                    ++line_ends;
                }
                page_ends();
            }
            continue;
        }
        Line line;
        Sink sink{options.wrap ? nullptr : &d, &name, number, options.wrap ? nullptr : use, true};
        bool* noend_here = last ? &noend : nullptr;
        if (!convert_line(source, false, line, sink, noend_here)) ok = false;
        // In a wrapped text only a line kept as written can be too long: a word too long for
        // any line was reported where it stands.
        const bool kept = !options.wrap || source.empty() || source[0] == ' ' || source.find("{cel ") != std::string::npos ||
                          source.find("{noend}") != std::string::npos;
        if (line.glyph_columns.size() > kArticleWidth && kept) {
            report_error(d, {name, number, line.glyph_columns[kArticleWidth]}, "longer than 78 characters",
                         options.wrap && !source.empty() && source[0] == ' '
                             ? "a line that starts with a space stays as written: break it, or take the space away so "
                               "that the builder wraps it"
                         : options.item && !options.wrap ? "break the line, or let the builder wrap it ('wrap' after its file name)"
                                        : "break the line");
            ok = false;
        } else if (line.glyph_columns.size() > kArticleWidth) {
            ok = false;
        }
        for (size_t b = 0; b < line.bytes.size(); ++b) {
            const uint8_t c = line.bytes[b];
            if (c == 0xAB || c == 0xAC || c == 0xAD) {
                colour = c;
                colour_at = {name, number, options.wrap ? 0 : line.byte_columns[b]};
            }
        }
        written.push_back({out.size(), number,
                           std::all_of(line.bytes.begin(), line.bytes.end(), [](uint8_t c) { return c == ' '; })});
        out.insert(out.end(), line.bytes.begin(), line.bytes.end());
        if (!(noend && last)) {
            out.push_back('\r');
            out.push_back('\n');
            if (++line_ends % kPageLines == 0) page_ends();
        }
    }
    page_ends();
    // A text whose line ends fill its last page would show an empty page behind it (the
    // reader counts a page for every 20 line ends): its last line goes without a line end, the
    // end mark behind it. A page mark as the last line asks for that empty page and keeps it.
    const bool page_mark_last = !work.empty() && is_page_mark(work.back().first);
    if (options.item && !cut && !noend && !page_mark_last && line_ends > 0 && line_ends % kPageLines == 0) {
        out.resize(out.size() - 2);
        --line_ends;
    }
    if (options.item && ok) {
        // What the reader shows: pages of 20 lines, the last holding what is left (an empty one
        // when the line ends fill the page before it).
        const unsigned pages = line_ends / kPageLines + 1;
        for (unsigned page = 0; page < pages; ++page) {
            const size_t first = size_t{page} * kPageLines;
            bool shows = false;
            for (size_t l = first; l < written.size() && l < first + kPageLines && !shows; ++l) {
                const size_t end = l + 1 < written.size() ? written[l + 1].start : out.size();
                for (size_t b = written[l].start; b < end && !shows; ++b)
                    shows = out[b] != ' ' && out[b] != '\r' && out[b] != '\n' && out[b] != 0xAB && out[b] != 0xAC &&
                            out[b] != 0xAD;
            }
            // A page mark as the text's last line asks for the empty page behind whole pages.
            if (shows || (page + 1 == pages && page_mark_last)) continue;
            if (pages == 1) {
                report_warning(d, {name, 0, 0}, "the article has no text: the reader shows an empty page");
                break;
            }
            const unsigned at = first < written.size() ? written[first].source : written.empty() ? 0 : written.back().source;
            report_warning(d, {name, at, 0},
                           "page " + std::to_string(page + 1) + " of " + std::to_string(pages) + " is blank",
                           page + 1 == pages && first >= written.size()
                               ? "the text's last line end fills page " + std::to_string(page) +
                                     ", so the reader shows an empty page behind it: end the last line with {noend}, "
                                     "or give a last line {page} to keep it"
                               : "the reader shows an empty page there");
        }
    }
    if (!noend) out.push_back(0x1A);
    if (line_ends > kMaxLineEnds) {
        report_error(d, {name, 0, 0}, cut ? "more than the 1,979 lines of 99 pages"
                                          : std::to_string(line_ends) + " lines, more than the 1,979 of 99 pages",
                     "an article holds 99 pages of 20 lines: split it into two articles");
        ok = false;
    }
    if (out.size() > 65535 && line_ends <= kMaxLineEnds) {
        report_error(d, {name, 0, 0}, "longer than the 65,535 bytes an article may hold",
                     "split it into two articles");
        ok = false;
    }
    return ok;
}

bool convert_cover_text(const std::string& name, const std::string& text, std::vector<uint8_t>& out, Diagnostics& d) {
    bool ok = true;
    const auto lines = source_lines(name, text, d, ok);
    if (lines.size() > 25) {
        report_error(d, {name, 26, 1}, "more than 25 lines");
        ok = false;
    }
    // 25 rows of 80 cells, each a character byte followed by its attribute byte.
    out.assign(4000, 0);
    // Lives outside the loop so that an {attr} stays in force on the following lines.
    CoverState cover;
    for (size_t n = 0; n < 25; ++n) {
        Line line;
        cover.attributes.clear();
        const unsigned number = static_cast<unsigned>(n + 1);
        if (n < lines.size() && !convert_line(lines[n], true, line, Sink{&d, &name, number, nullptr}, nullptr, &cover))
            ok = false;
        // In a cover every byte placed is a glyph, so bytes and attributes line up by index and
        // the byte count is the width.
        if (line.bytes.size() > 80) {
            report_error(d, {name, number, line.byte_columns[80]}, "longer than 80 characters");
            ok = false;
        }
        for (size_t col = 0; col < 80; ++col) {
            // Row 2, column 5 is cell 165, so its character is at 330 and its attribute at 331.
            // Cells behind the text, and rows the file lacks, become spaces.
            out[2 * (n * 80 + col)] = col < line.bytes.size() ? line.bytes[col] : ' ';
            // Behind the text the attribute in force at the line's end fills the row, so a line of
            // just {attr 1F} colours all 80 cells.
            out[2 * (n * 80 + col) + 1] = col < cover.attributes.size() ? cover.attributes[col] : cover.attribute;
        }
    }
    return ok;
}

// The type of the last argument selects the overload, so the call inside goes to the Diagnostics
// version. A fresh Diagnostics makes the error count that of this text alone.
bool convert_menu_text(const std::string& name, const std::string& text, std::vector<uint8_t>& out, std::string& error) {
    Diagnostics d;
    bool ok = convert_menu_text(name, text, out, d);
    return join_errors(ok, d, error);
}

bool convert_article_text(const std::string& name, const std::string& text, std::vector<uint8_t>& out,
                          std::string& error) {
    Diagnostics d;
    bool ok = convert_article_text(name, text, out, d);
    return join_errors(ok, d, error);
}

bool convert_cover_text(const std::string& name, const std::string& text, std::vector<uint8_t>& out, std::string& error) {
    Diagnostics d;
    bool ok = convert_cover_text(name, text, out, d);
    return join_errors(ok, d, error);
}

void stored_text_use(const std::string& name, const std::vector<uint8_t>& bytes, TextUse& use) {
    unsigned line = 1, column = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        const uint8_t b = bytes[i];
        if (b == 0x0A) continue;  // the end of the line before, with its CR: no column of this one
        ++column;
        if (b == 0 || b == 0x1A) break;
        if (b == 0x0D) {
            ++line;
            column = 0;
            continue;
        }
        if (colour_mark(b)) continue;
        if (b == kMarkCel) {
            const unsigned at = column;
            std::string cel_name;
            size_t j = i + 1;
            while (j < bytes.size() && bytes[j] != '.' && bytes[j] != 0x0D && bytes[j] != 0 && bytes[j] != 0x1A)
                cel_name += static_cast<char>(bytes[j++]);
            // Behind the name: the '.' and three more characters, or the byte that ended it.
            j = j < bytes.size() && bytes[j] == '.' ? std::min(bytes.size() - 1, j + 3) : j - 1;
            use.cels.push_back({cel_name, {name, line, at}});
            column += static_cast<unsigned>(j - i);
            i = j;
            continue;
        }
        if (use.glyph[b].line == 0) use.glyph[b] = {name, line, column};
    }
}
