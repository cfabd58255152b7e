#include "text/words.h"

#include <algorithm>
#include <cstring>

#include "data/layout.h"
#include "data/text_format.h"
#include "pc/cwi2.h"

namespace {

constexpr unsigned kScreenGlyphs = 78;  // the glyphs a line of the reader's text window holds
constexpr unsigned kShortestWrap = 50;  // no article's running text is wrapped narrower

// UTF-8 as code points; a broken sequence gives U+FFFD for its first byte.
std::u32string code_points(const std::string& s) {
    std::u32string out;
    for (size_t i = 0; i < s.size();) {
        const auto b = static_cast<uint8_t>(s[i]);
        const unsigned n = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
        if (n == 0 || i + n > s.size()) {
            out += U'\uFFFD';
            ++i;
            continue;
        }
        char32_t c = n == 1 ? b : b & (0x7F >> n);
        for (unsigned k = 1; k < n; ++k) c = c << 6 | (static_cast<uint8_t>(s[i + k]) & 0x3F);
        out += c;
        i += n;
    }
    return out;
}

// Letters of the Latin alphabets the code pages hold, in lower case; 0 for anything else.
char32_t lower_letter(char32_t c) {
    if (c >= 'a' && c <= 'z') return c;
    if (c >= 'A' && c <= 'Z') return c + 32;
    if (c == U'Ő') return U'ő';
    if (c == U'Ű') return U'ű';
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
    if ((c >= 0xDF && c <= 0xFF && c != 0xF7) || c == U'ő' || c == U'ű') return c;
    return 0;
}

// The small words a text of each language cannot do without. Words both languages spell
// alike ("a", "is", "be") count for neither.
const char* const kEnglish[] = {"the", "and", "of", "to", "in", "it", "you", "that", "for", "on", "with", "as",
                                "are", "this", "by", "or", "from", "at", "not", "its", "an", "which", "was",
                                "has", "have", "what", "can", "all", "but", "if", "they", "there", "when",
                                "where", "who", "will", "would", "your", "one", "into", "than", "then"};
const char* const kHungarian[] = {"az", "és", "hogy", "egy", "nem", "van", "meg", "de", "már", "csak", "ha",
                                  "mint", "ez", "azt", "ki", "el", "fel", "még", "volt", "vagy", "ami", "amit",
                                  "lehet", "minden", "pedig", "sem", "után", "arról", "ezt", "olyan", "nagyon",
                                  "így", "kell", "itt", "ahol", "mert", "aki", "amely", "akkor", "mit", "én",
                                  "te", "ők", "vele", "neki", "ezért", "hanem", "között", "alatt", "szerint"};

bool listed(const std::string& word, const char* const* list, size_t n) {
    return std::any_of(list, list + n, [&](const char* w) { return word == w; });
}

bool box_or_shade(char32_t c) { return (c >= 0x2500 && c <= 0x259F) || c == U'■' || c == U'▪'; }

// A line's glyphs as text: what line_pieces gives it, cels and marks left out.
std::string glyphs_of(const std::vector<TextPiece>& pieces) {
    std::string out;
    for (const TextPiece& p : pieces)
        if (p.kind == TextPiece::Text) out += p.text;
    return out;
}

bool holds_cel(const std::vector<TextPiece>& pieces) {
    return std::any_of(pieces.begin(), pieces.end(), [](const TextPiece& p) { return p.kind == TextPiece::Cel; });
}

// A list's line: a bullet or a number or letter with its dot or bracket, then a space.
bool list_line(const std::u32string& t) {
    if (t.size() >= 2 && std::u32string(U"-*+•■·o").find(t[0]) != std::u32string::npos && t[1] == ' ') return true;
    size_t i = 0;
    while (i < t.size() && i < 2 && t[i] >= '0' && t[i] <= '9') ++i;
    if (i == 0 && !t.empty() && t[0] >= 'a' && t[0] <= 'z' && t.size() > 1 && t[1] == ')') i = 1;
    return i > 0 && i + 1 < t.size() && (t[i] == '.' || t[i] == ')') && t[i + 1] == ' ';
}

// Words set in columns: three spaces or more between two of them.
bool table_line(const std::u32string& t) {
    const size_t first = t.find_first_not_of(U' ');
    if (first == std::u32string::npos) return false;
    const size_t gap = t.find(U"   ", first);
    return gap != std::u32string::npos && t.find_first_not_of(U' ', gap) != std::u32string::npos;
}

enum LineKind { kRunning, kHeading, kKept, kBlank };

LineKind kind_of(const uint8_t* p, size_t n, const std::vector<TextPiece>& pieces, std::u32string& glyphs) {
    glyphs = code_points(glyphs_of(pieces));
    while (!glyphs.empty() && glyphs.back() == ' ') glyphs.pop_back();
    const bool cel = holds_cel(pieces);
    if (glyphs.find_first_not_of(U' ') == std::u32string::npos && !cel) return kBlank;
    if (heading_line(p, n) && !cel) return kHeading;
    if (cel || glyphs[0] == ' ' || list_line(glyphs) || table_line(glyphs)) return kKept;
    return kRunning;
}

// The spaces at the end of a line's text taken off (colour marks behind them stay).
void trim_end(std::vector<TextPiece>& pieces) {
    for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) {
        if (it->kind == TextPiece::Cel) return;
        if (it->kind != TextPiece::Text) continue;
        while (!it->text.empty() && it->text.back() == ' ') it->text.pop_back();
        if (!it->text.empty()) return;
    }
}

size_t first_word(const std::u32string& t) {
    const size_t end = t.find(U' ');
    return end == std::u32string::npos ? t.size() : end;
}

// The words a cel shows, read in the magazine's own font: every place where a glyph's dots
// all stand in one colour and the rest of its cell in others, put together in rows. Empty when
// it shows none (a glyph or two alone are taken for a shape, not words) or the issue has no font.
std::string cel_lettering(const uint8_t* font, unsigned w, unsigned h, const std::vector<uint8_t>& pixels) {
    if (!font || w < 8 || h < 16) return "";
    struct Found {
        unsigned x, y;
        uint8_t glyph;
    };
    std::vector<Found> found;
    for (unsigned y = 0; y + 16 <= h; ++y)
        for (unsigned x = 0; x + 8 <= w; ++x)
            for (unsigned g = 0x21; g < 0x100; ++g) {
                // Letters, digits and punctuation only: a block or a box line is a shape.
                const char32_t u = cwi2_to_unicode(static_cast<uint8_t>(g));
                if (!(u < 0x7F || (u >= 0xC0 && u <= 0x17F))) continue;
                const uint8_t* rows = font + g * 16;
                unsigned dots = 0;
                int colour = -1;
                bool fits = true;
                for (unsigned r = 0; r < 16 && fits; ++r)
                    for (unsigned c = 0; c < 8 && fits; ++c) {
                        const uint8_t p = pixels[(y + r) * w + x + c];
                        if (rows[r] & (0x80 >> c)) {
                            ++dots;
                            if (colour < 0) colour = p;
                            fits = p == colour && p != 0;
                        }
                    }
                if (!fits || dots < 6) continue;
                for (unsigned r = 0; r < 16 && fits; ++r)
                    for (unsigned c = 0; c < 8 && fits; ++c)
                        if (!(rows[r] & (0x80 >> c))) fits = pixels[(y + r) * w + x + c] != colour;
                if (fits) found.push_back({x, y, static_cast<uint8_t>(g)});
            }
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
    std::string words;
    for (size_t i = 0; i < found.size();) {
        // A run of glyphs side by side on one row; a gap of a glyph's width or two is a space.
        std::string run = cwi2_to_utf8(found[i].glyph);
        unsigned glyphs = 1, x = found[i].x;
        size_t j = i + 1;
        for (; j < found.size() && found[j].y == found[i].y && found[j].x - x <= 24; ++j) {
            if (found[j].x - x < 8) continue;
            run += (found[j].x - x >= 16 ? " " : "") + cwi2_to_utf8(found[j].glyph);
            x = found[j].x;
            ++glyphs;
        }
        const bool lettered = std::any_of(run.begin(), run.end(), [](char c) {
            return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || static_cast<uint8_t>(c) >= 0x80;
        });
        if (glyphs >= 2 && lettered) words += (words.empty() ? "" : " ") + run;
        i = j;
    }
    return words;
}

// A cel's name as words: "STAR3" is "star 3".
std::string cel_name_words(const std::string& name) {
    std::string out;
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (i && (c >= '0' && c <= '9') != (name[i - 1] >= '0' && name[i - 1] <= '9')) out += ' ';
        out += c == '_' || c == '-' ? ' ' : static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    }
    return out;
}

}  // namespace

const char* text_language(const std::string& utf8, bool* clear) {
    const std::u32string text = code_points(utf8);
    unsigned english = 0, hungarian = 0, letters = 0, accented = 0, own = 0;
    std::string word;
    auto end_word = [&]() {
        if (word.empty()) return;
        english += listed(word, kEnglish, std::size(kEnglish));
        hungarian += listed(word, kHungarian, std::size(kHungarian));
        word.clear();
    };
    for (char32_t c : text) {
        const char32_t l = lower_letter(c);
        if (!l) {
            end_word();
            continue;
        }
        ++letters;
        if (l == U'ő' || l == U'ű') ++own;
        if (std::u32string(U"áéíóöőúüű").find(l) != std::u32string::npos) ++accented;
        word += unicode_to_utf8(l);
    }
    end_word();
    if (clear) *clear = hungarian >= english + 2 || english >= hungarian + 2;
    if (hungarian != english) return hungarian > english ? "hu" : "en";
    return own || (letters && accented * 20 > letters) ? "hu" : "en";
}

const char* block_language(const std::vector<TextPiece>& pieces, const char* around) {
    bool clear = false;
    const char* lang = text_language(glyphs_of(pieces), &clear);
    return clear && std::strcmp(lang, around) != 0 ? lang : "";
}

unsigned text_wrap_width(const uint8_t* text, const std::vector<TextPage>& pages) {
    unsigned width = 0;
    for (const TextPage& page : pages) {
        uint8_t colour = kMarkPlain;
        for (const TextLineSpan& line : page) {
            const uint8_t* p = text + line.start;
            std::u32string glyphs;
            if (kind_of(p, line.length, line_pieces(p, line.length, colour), glyphs) == kRunning)
                width = std::max(width, static_cast<unsigned>(glyphs.size()));
        }
    }
    // Lines that all stop well short of the screen's edge were never wrapped (a poem, a list
    // of names): only a line that could not have gone on within the screen joins the next.
    return width >= kShortestWrap ? width : kScreenGlyphs;
}

std::vector<TextBlock> page_blocks(const uint8_t* text, const TextPage& page, unsigned width) {
    std::vector<TextBlock> blocks;
    uint8_t colour = kMarkPlain;  // each page starts in the text colour
    size_t last_length = 0;       // the glyphs of the last line of the open paragraph
    bool open = false;            // the last block is a paragraph that a line may join
    for (const TextLineSpan& line : page) {
        const uint8_t* p = text + line.start;
        std::vector<TextPiece> pieces = line_pieces(p, line.length, colour);
        std::u32string glyphs;
        const LineKind kind = kind_of(p, line.length, pieces, glyphs);
        if (kind == kRunning && open && last_length + 1 + first_word(glyphs) > width) {
            std::vector<TextPiece>& into = blocks.back().pieces;
            trim_end(into);
            // A word broken at its hyphen is whole again; else one space stands for the wrap.
            const std::string before = glyphs_of(into);
            const bool hyphen = before.size() >= 2 && before.back() == '-' && before[before.size() - 2] != ' ';
            if (!hyphen) into.push_back({TextPiece::Text, 0, " "});
            into.insert(into.end(), pieces.begin(), pieces.end());
            last_length = glyphs.size();
            continue;
        }
        const TextBlock::Kind as = kind == kRunning   ? TextBlock::Paragraph
                                   : kind == kHeading ? TextBlock::Heading
                                   : kind == kBlank   ? TextBlock::Blank
                                                      : TextBlock::Line;
        blocks.push_back({as, std::move(pieces)});
        open = kind == kRunning;
        last_length = glyphs.size();
    }
    for (TextBlock& b : blocks) {
        if (b.kind != TextBlock::Paragraph) continue;
        trim_end(b.pieces);
        std::erase_if(b.pieces, [](const TextPiece& piece) { return piece.kind == TextPiece::Text && piece.text.empty(); });
    }
    return blocks;
}

std::string article_words(const uint8_t* text, const std::vector<TextPage>& pages) {
    std::string words;
    for (const TextPage& page : pages) {
        uint8_t colour = kMarkPlain;
        for (const TextLineSpan& line : page) words += glyphs_of(line_pieces(text + line.start, line.length, colour)) + "\n";
    }
    return words;
}

std::string screen_words(const std::string& utf8) {
    std::string out;
    bool space = false;
    for (char32_t c : code_points(utf8)) {
        if (box_or_shade(c) || c == ' ' || c == 0) {
            space = true;
            continue;
        }
        if (space && !out.empty()) out += ' ';
        space = false;
        out += unicode_to_utf8(c);
    }
    return out;
}

std::vector<std::string> text_lines(const uint8_t* text) {
    std::vector<std::string> lines;
    uint8_t colour = kMarkPlain;
    size_t start = 0, i = 0;
    for (;; ++i) {
        const uint8_t c = text[i];
        if (c != 0 && c != 0x1A && c != '\r') continue;
        lines.push_back(glyphs_of(line_pieces(text + start, i - start, colour)));
        if (c != '\r') break;
        start = i + 1;
    }
    return lines;
}

std::vector<std::string> cover_rows(const uint8_t* cover) {
    std::vector<std::string> rows;
    for (unsigned row = 0; row < 25; ++row) {
        std::string r;
        unsigned end = 80;
        while (end > 0 && cover[(row * 80 + end - 1) * 2] == ' ') --end;
        for (unsigned col = 0; col < end; ++col) r += unicode_to_utf8(cp437_to_unicode(cover[(row * 80 + col) * 2]));
        rows.push_back(r);
    }
    return rows;
}

bool contents_heading(const uint8_t* menu, uint32_t menu_size, const uint8_t* kinds, unsigned line) {
    using layout::kMenuGlyphs;
    using layout::kMenuLineBytes;
    auto fits = [&](unsigned l) { return l < layout::kMenuLines && (l + 1) * kMenuLineBytes <= menu_size; };
    for (unsigned l = line;; ++l) {
        if (!fits(l)) return false;
        const uint8_t* p = menu + l * kMenuLineBytes;
        if (l != line && kinds[l] != layout::kKindNone) return true;
        // A line of cels or spaces only is passed over; any other line must be highlighted.
        uint8_t colour = kMarkPlain;
        const std::vector<TextPiece> pieces = line_pieces(p, kMenuGlyphs, colour);
        const std::string glyphs = glyphs_of(pieces);
        const bool empty = glyphs.find_first_not_of(' ') == std::string::npos;
        if (!empty && !heading_line(p, kMenuGlyphs)) return false;
        if (l == line && empty) return false;
        if ((l + 1) % 20 == 0) return false;  // the column ends
    }
}

std::string cel_words(const uint8_t* font, const std::vector<uint8_t>& cel, const std::string& name) {
    // The cel's header (mark 19h 91h, width, height), its palette, then its pixels.
    if (cel.size() >= 32 + 768 && cel[0] == 0x19 && cel[1] == 0x91) {
        const unsigned w = cel[2] | cel[3] << 8, h = cel[4] | cel[5] << 8;
        if (w && h && w <= 640 && h <= 480 && cel.size() >= 32 + 768 + size_t{w} * h) {
            const std::vector<uint8_t> pixels(cel.begin() + 32 + 768, cel.begin() + 32 + 768 + size_t{w} * h);
            const std::string lettering = cel_lettering(font, w, h, pixels);
            if (!lettering.empty()) return lettering;
        }
    }
    return "picture: " + cel_name_words(name);
}
