#include "tools/qpmake/export.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "base/files.h"
#include "data/layout.h"
#include "data/text_format.h"
#include "pc/cwi2.h"
#include "tools/qpmake/image_files.h"
#include "text/reader.h"
#include "text/text_pages.h"
#include "text/words.h"
#include "play/render.h"

namespace {

// The list of what an export wrote, kept in the folder so that a second export may replace its
// own files and nothing else.
constexpr const char* kManifest = ".qpmake-export";
constexpr unsigned kContentsPages = 12;  // the last is the hidden page
constexpr unsigned kLinesPerPage = 20;  // rows of a contents column

std::string escape(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string utf8_of(const std::string& cwi2) {
    std::string out;
    for (char c : cwi2) out += cwi2_to_utf8(static_cast<uint8_t>(c));
    return out;
}

std::string three_digits(unsigned n) {
    char b[8];
    std::snprintf(b, sizeof b, "%03u", n);
    return b;
}

std::string article_page(unsigned item) { return "article-" + three_digits(item) + ".html"; }
std::string picture_file(unsigned item) { return "picture-" + three_digits(item) + ".png"; }
std::string picture_page(unsigned item) { return "picture-" + three_digits(item) + ".html"; }
constexpr const char* kCoverPage = "cover.html";
constexpr const char* kMusicPage = "music.html";

// A cel's file: its name where that is plain letters and digits, else its bytes in hex, so that
// no name from a program file can reach outside the folder or break the markup.
std::string cel_file(const std::string& name) {
    std::string out = "cel-";
    bool plain = !name.empty();
    for (char c : name) plain = plain && ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'));
    if (plain) return out + name + ".png";
    static const char kHex[] = "0123456789abcdef";
    for (char c : name) out += kHex[static_cast<uint8_t>(c) >> 4], out += kHex[static_cast<uint8_t>(c) & 15];
    return out + ".png";
}

// What an export will write, in order, gathered before anything is written: so that a folder
// where one of its names is a file the export did not write is refused whole, and no such file
// is ever overwritten, listed as the export's own or later removed as one.
struct Pending {
    std::string name;
    std::vector<uint8_t> bytes;  // the file, or for a WAV the module it renders
    bool wav = false;
};

struct Site {
    std::string dir;
    std::vector<Pending> files;
    std::vector<std::string> written;
    std::string error;
};

void put(Site& site, const std::string& name, const uint8_t* data, size_t size) {
    site.files.push_back({name, std::vector<uint8_t>(data, data + size), false});
}
void put(Site& site, const std::string& name, const std::string& text) {
    put(site, name, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// An 8-bit paletted PNG; `rgb` holds 256 colours of 8-bit components. With `transparent0`
// entry 0 is see-through, as colour 0 of a cel is.
bool indexed_png(unsigned w, unsigned h, const std::vector<uint8_t>& pixels, const uint8_t* rgb, bool transparent0,
                 std::vector<uint8_t>& out) {
    std::vector<uint8_t> colours;
    for (unsigned i = 0; i < 256; ++i) {
        colours.insert(colours.end(), rgb + 3 * i, rgb + 3 * i + 3);
        if (transparent0) colours.push_back(i == 0 ? 0 : 255);
    }
    out = png_file(w, h, pixels, transparent0, colours.data());
    return !out.empty();
}

// A DAC value of 6 bits as the screen shows it in 8: the reader's own pixels.
uint8_t shown(uint8_t six) { return static_cast<uint8_t>(six << 2 | six >> 4); }

// A full-screen picture (a PCX file of 8 bits, one plane) as the reader shows it: its pixels,
// and its palette taken to the DAC's 6 bits. False for a file that is not such a picture.
bool decode_pcx(const std::vector<uint8_t>& f, unsigned& w, unsigned& h, std::vector<uint8_t>& pixels, uint8_t rgb[768]) {
    if (f.size() < 128 + 769 || f[0] != 0x0A || f[2] != 1 || f[3] != 8 || f[65] != 1) return false;
    auto le16 = [&](size_t at) { return static_cast<unsigned>(f[at] | f[at + 1] << 8); };
    const unsigned x0 = le16(4), y0 = le16(6), x1 = le16(8), y1 = le16(10), line = le16(66);
    if (x1 < x0 || y1 < y0) return false;
    w = x1 - x0 + 1;
    h = y1 - y0 + 1;
    if (w > 640 || h > 480 || line < w) return false;
    const size_t palette = f.size() - 769;
    if (f[palette] != 0x0C) return false;
    pixels.assign(size_t{w} * h, 0);
    size_t at = 128;
    std::vector<uint8_t> row(line);
    for (unsigned y = 0; y < h; ++y) {
        for (unsigned x = 0; x < line;) {
            if (at >= palette) return false;
            uint8_t b = f[at++], count = 1;
            if (b >= 0xC0) {
                if (at >= palette) return false;
                count = b & 0x3F;
                b = f[at++];
            }
            for (; count && x < line; --count) row[x++] = b;
        }
        std::copy_n(row.begin(), w, pixels.begin() + size_t{y} * w);
    }
    for (unsigned i = 0; i < 768; ++i) rgb[i] = shown(f[palette + 1 + i] >> 2);
    return true;
}

// A cel: its 32-byte header (mark 19h 91h, width, height), a palette of 6-bit colours, pixels.
bool decode_cel(const std::vector<uint8_t>& f, unsigned& w, unsigned& h, std::vector<uint8_t>& pixels, uint8_t rgb[768]) {
    if (f.size() < 32 + 768 || f[0] != 0x19 || f[1] != 0x91) return false;
    w = f[2] | f[3] << 8;
    h = f[4] | f[5] << 8;
    if (w == 0 || h == 0 || w > 640 || h > 480 || f.size() < 32 + 768 + size_t{w} * h) return false;
    for (unsigned i = 0; i < 768; ++i) rgb[i] = shown(f[32 + i] & 0x3F);
    pixels.assign(f.begin() + 32 + 768, f.begin() + 32 + 768 + size_t{w} * h);
    return true;
}

// What of the program file the pages refer to.
struct Issue {
    const ProgramFile* file = nullptr;
    std::string name;                     // the magazine, from the contents' header line
    std::map<std::string, std::vector<uint8_t>> cels;  // each cel decoded, by name: its PNG
    std::map<std::string, std::string> cel_words;      // and what a reader is told of it
    mutable std::set<std::string> shown;  // the cels a page shows: only their PNGs are written
    std::set<unsigned> articles, pictures;  // items whose page or picture was written
    std::set<unsigned> wavs;              // modules (1, 2) rendered as WAV files
};

// Pieces of text as HTML, with the colour marks as emphasis and each cel in place (a cel the
// issue does not hold shows nothing, as in the reader).
std::string pieces_html(const std::vector<TextPiece>& pieces, const Issue& issue) {
    std::string out;
    uint8_t open = 0;  // the colour whose element is open
    auto close = [&]() {
        if (open == kMarkHighlight) out += "</strong>";
        if (open == kMarkAccent) out += "</em>";
    };
    for (const TextPiece& piece : pieces) {
        if (piece.kind == TextPiece::Colour) {
            close();
            open = piece.colour;
            if (open == kMarkHighlight) out += "<strong class=\"hl\">";
            if (open == kMarkAccent) out += "<em class=\"acc\">";
        } else if (piece.kind == TextPiece::Cel) {
            if (!issue.cels.count(piece.text)) continue;
            issue.shown.insert(piece.text);
            out += "<img class=\"cel\" src=\"" + cel_file(piece.text) + "\" alt=\"" + escape(issue.cel_words.at(piece.text)) + "\">";
        } else {
            out += escape(piece.text);
        }
    }
    close();
    return out;
}

// One line of text in the code page as HTML: `colour` is the mark in force when the line
// starts and is left at the one in force at its end.
std::string line_html(const uint8_t* p, size_t n, uint8_t& colour, const Issue& issue) {
    return pieces_html(line_pieces(p, n, colour), issue);
}

// ` lang="X"` where an element's words are in another language than the one around it.
std::string lang_attr(const char* lang, const char* around) {
    return std::strcmp(lang, around) == 0 ? "" : std::string(" lang=\"") + lang + "\"";
}

// A page's head and the magazine's name over it; `lang` is the language of the page's words.
std::string page_head(const Issue& issue, const std::string& title, const char* lang = "en") {
    return "<!DOCTYPE html>\n<html lang=\"" + std::string(lang) + "\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>" +
           escape(title) + "</title>\n<link rel=\"stylesheet\" href=\"style.css\">\n</head>\n<body>\n<header><p class=\"magazine\"" +
           lang_attr("en", lang) + ">" + escape(issue.name) + "</p>\n";
}

const char* const kStyle =
    "/* The reader's colours: light text on its deep blue, headings in yellow, accents in orange. */\n"
    "body { margin: 0; background: #141a3c; color: #f0f0d8; font-family: monospace; font-size: 16px; line-height: 1.35; }\n"
    "header, main, footer { max-width: 52rem; margin: 0 auto; padding: 0.5rem 1rem; }\n"
    "header { border-bottom: 2px solid #6070d0; }\n"
    ".magazine { margin: 0; color: #fcd830; font-size: 1.6rem; font-weight: bold; letter-spacing: 0.1em; }\n"
    "a { color: #f0f0d8; }\n"
    "a:hover, a:focus { background: #384898; }\n"
    "h1 { font-size: 1.1rem; margin: 0.3rem 0; }\n"
    "h2 { font-size: 1rem; color: #a0a8e0; border-top: 1px solid #6070d0; padding-top: 0.5rem; }\n"
    "h3, .hl { color: #fcd830; font-size: 1rem; font-weight: bold; margin: 0; }\n"
    ".acc { color: #fc9828; font-style: normal; }\n"
    ".columns { display: flex; flex-wrap: wrap; gap: 0 2rem; }\n"
    ".column { flex: 1 1 18rem; }\n"
    ".column ul { list-style: none; padding: 0; margin: 0.3rem 0 0.8rem; }\n"
    ".text .line { white-space: pre-wrap; overflow-wrap: anywhere; min-height: 1.35em; margin: 0; }\n"
    ".text .paragraph { overflow-wrap: anywhere; margin: 0; }\n"
    ".cel { display: block; image-rendering: pixelated; max-width: 100%; }\n"
    ".picture { display: block; width: 100%; max-width: 640px; height: auto; image-rendering: pixelated; }\n"
    "footer { border-top: 2px solid #6070d0; }\n"
    "footer ul { list-style: none; padding: 0; display: flex; flex-wrap: wrap; gap: 0.5rem 2rem; }\n"
    "footer a { display: inline-block; padding: 0.6rem 0; }\n"
    "blockquote { color: #fcd830; }\n"
    "/* The cover: the text screen's 80 columns, in its sixteen colours, scaled to the width. */\n"
    ".cover { display: inline-block; margin: 0; padding: 0; line-height: 1; font-size: min(16px, calc((100vw - 2rem) / 48)); background: #000; }\n"
    ".c0 { color: #000000; } .c1 { color: #0000aa; } .c2 { color: #00aa00; } .c3 { color: #00aaaa; }\n"
    ".c4 { color: #aa0000; } .c5 { color: #aa00aa; } .c6 { color: #aa5500; } .c7 { color: #aaaaaa; }\n"
    ".c8 { color: #555555; } .c9 { color: #5555ff; } .c10 { color: #55ff55; } .c11 { color: #55ffff; }\n"
    ".c12 { color: #ff5555; } .c13 { color: #ff55ff; } .c14 { color: #ffff55; } .c15 { color: #ffffff; }\n"
    ".b0 { background: #000000; } .b1 { background: #0000aa; } .b2 { background: #00aa00; } .b3 { background: #00aaaa; }\n"
    ".b4 { background: #aa0000; } .b5 { background: #aa00aa; } .b6 { background: #aa5500; } .b7 { background: #aaaaaa; }\n"
    "@media (max-width: 40rem) { body { font-size: 14px; } }\n";

// The index: the contents page by page, each column with its headings and items.
std::string index_html(const Issue& issue) {
    const IssueData& d = issue.file->data;
    std::string out = page_head(issue, issue.name) + "<h1>Contents</h1>\n</header>\n<main>\n";
    for (unsigned page = 0; page < kContentsPages; ++page) {
        out += "<section id=\"page-" + std::to_string(page + 1) + "\">\n<h2>Page " + std::to_string(page + 1) + " of " +
               std::to_string(kContentsPages) + (page + 1 == kContentsPages ? " (the hidden page)" : "") +
               "</h2>\n<div class=\"columns\">\n";
        for (unsigned column = 0; column < 2; ++column) {
            out += "<div class=\"column\">\n";
            bool in_list = false;
            for (unsigned row = 0; row < kLinesPerPage; ++row) {
                const unsigned line = page * 40 + column * 20 + row;
                if (line >= layout::kMenuLines || (line + 1) * layout::kMenuLineBytes > d.menu_size) break;
                const uint8_t* p = d.menu + line * layout::kMenuLineBytes;
                const std::string title = menu_title(*issue.file, line);
                const uint8_t kind = item_kind(d, line);
                if (kind != layout::kKindNone) {
                    if (!in_list) out += "<ul>\n", in_list = true;
                    std::string target;
                    if (issue.articles.count(line)) target = article_page(line);
                    if (issue.pictures.count(line)) target = picture_page(line);
                    const std::string label = escape(title.empty() ? "(untitled)" : title);
                    const std::string li = "<li" + lang_attr(text_language(title), "en") + ">";
                    out += target.empty() ? li + label + " (damaged)</li>\n" : li + "<a href=\"" + target + "\">" + label + "</a></li>\n";
                    continue;
                }
                if (in_list) out += "</ul>\n", in_list = false;
                uint8_t colour = kMarkPlain;
                const std::string html = line_html(p, layout::kMenuGlyphs, colour, issue);
                if (title.empty() && html.find("<img") == std::string::npos) continue;
                const char* lang = text_language(title);
                if (contents_heading(d.menu, d.menu_size, d.kinds, line)) out += "<h3" + lang_attr(lang, "en") + ">" + escape(title) + "</h3>\n";
                else out += "<p class=\"line\"" + lang_attr(lang, "en") + ">" + html + "</p>\n";
            }
            if (in_list) out += "</ul>\n";
            out += "</div>\n";
        }
        out += "</div>\n</section>\n";
    }
    out += "<h2>Beside the contents</h2>\n<ul>\n<li><a href=\"" + std::string(kMusicPage) + "\">The music menu</a></li>\n" +
           (d.cover ? "<li><a href=\"" + std::string(kCoverPage) + "\">The cover screen (F10)</a></li>\n" : "") + "</ul>\n";
    out += "<h2>Music</h2>\n<ul>\n";
    for (unsigned m : {1u, 2u}) {
        const std::string name = "module-" + std::to_string(m);
        out += "<li><a href=\"" + name + ".s3m\">The " + (m == 1 ? "first" : "second") + " tune</a> (S3M module" +
               (issue.wavs.count(m) ? "; <a href=\"" + name + ".wav\">as it plays, a WAV recording</a>" : "") + ")</li>\n";
    }
    out += "</ul>\n</main>\n</body>\n</html>\n";
    return out;
}

// The page of an item in the contents, or "".
std::string item_page(const Issue& issue, unsigned item) {
    return issue.articles.count(item) ? article_page(item) : issue.pictures.count(item) ? picture_page(item) : "";
}

// The way on from an item's page: the item before it and the one after it in the contents, and
// back to the contents page that lists it. The words are the site's own, in English.
std::string item_footer(const Issue& issue, unsigned item, const char* lang) {
    std::set<unsigned> all(issue.articles);
    all.insert(issue.pictures.begin(), issue.pictures.end());
    const auto at = all.find(item);
    std::string out = "<footer" + lang_attr("en", lang) + "><nav aria-label=\"pages\"><ul>\n";
    auto link = [&](const char* what, unsigned to) {
        const std::string title = menu_title(*issue.file, to);
        // The whole link says where it goes, as a list of a page's links reads it.
        const std::string lang = lang_attr(text_language(title), "en");
        const std::string label = escape(title.empty() ? "(untitled)" : title);
        out += "<li><a href=\"" + item_page(issue, to) + "\">" + what + ": " + (lang.empty() ? label : "<span" + lang + ">" + label + "</span>") +
               "</a></li>\n";
    };
    if (at != all.end() && at != all.begin()) link("Previous", *std::prev(at));
    out += "<li><a href=\"index.html#page-" + std::to_string(item / 40 + 1) + "\">Back to the contents</a></li>\n";
    if (at != all.end() && std::next(at) != all.end()) link("Next", *std::next(at));
    return out + "</ul></nav></footer>\n</body>\n</html>\n";
}

// An article's page: each of the reader's pages of it under its own heading, its lines as a
// reader reads them (page_blocks: wrapped lines joined into paragraphs, every other line as it
// stands), headings as headings, colour marks as emphasis, cels in place. The page is in the
// language of the article's words.
std::string article_html(const Issue& issue, unsigned item, const std::vector<uint8_t>& text) {
    const std::string title = menu_title(*issue.file, item);
    const std::vector<TextPage> article = article_pages(text.data(), text.size());
    const size_t pages = article.size();
    const unsigned width = text_wrap_width(text.data(), article);
    const char* lang = text_language(article_words(text.data(), article));
    std::string out = page_head(issue, title + " - " + issue.name, lang) + "<h1" + lang_attr(text_language(title), lang) + ">" +
                      escape(title) + "</h1>\n</header>\n<main class=\"text\">\n";
    for (size_t page = 0; page < pages; ++page) {
        out += "<section id=\"page-" + std::to_string(page + 1) + "\">\n<h2" + lang_attr("en", lang) + ">Page " + std::to_string(page + 1) +
               " of " + std::to_string(pages) + "</h2>\n";
        for (const TextBlock& b : page_blocks(text.data(), article[page], width)) {
            const std::string html = pieces_html(b.pieces, issue);
            const char* own = block_language(b.pieces, lang);
            const std::string mark = *own ? std::string(" lang=\"") + own + "\"" : "";
            if (b.kind == TextBlock::Heading) out += "<h3 class=\"line\"" + mark + ">" + html + "</h3>\n";
            else if (b.kind == TextBlock::Paragraph) out += "<p class=\"paragraph\"" + mark + ">" + html + "</p>\n";
            else out += "<p class=\"line\"" + mark + ">" + html + "</p>\n";
        }
        out += "</section>\n";
    }
    return out + "</main>\n" + item_footer(issue, item, lang);
}

// A full-screen picture's page: its title, the picture, and the way on.
std::string picture_html(const Issue& issue, unsigned item, unsigned w, unsigned h) {
    const std::string title = menu_title(*issue.file, item);
    const char* lang = text_language(title);
    return page_head(issue, title + " - " + issue.name, lang) + "<h1>" + escape(title) + "</h1>\n</header>\n<main>\n<img class=\"picture\" src=\"" +
           picture_file(item) + "\" width=\"" + std::to_string(w) + "\" height=\"" + std::to_string(h) + "\" alt=\"" + escape(title) +
           "\">\n</main>\n" + item_footer(issue, item, lang);
}

// The cover screen that F10 shows: the text screen in its colours, which a screen reader is
// given as its words, row by row.
std::string cover_html(const Issue& issue) {
    const uint8_t* cover = issue.file->data.cover;
    std::string words;
    for (const std::string& row : cover_rows(cover)) {
        const std::string w = screen_words(row);
        if (!w.empty()) words += (words.empty() ? "" : "; ") + w;
    }
    std::string out = page_head(issue, "The cover screen - " + issue.name) +
                      "<h1>The cover screen (F10)</h1>\n</header>\n<main>\n<p>F10 hides the reader behind this screen and stops the music; "
                      "any key brings the reader back as it was, with the first tune playing.</p>\n"
                      "<pre class=\"cover\" role=\"img\"" + lang_attr(text_language(words), "en") + " aria-label=\"" + escape(words) + "\">";
    for (unsigned row = 0; row < 25; ++row) {
        int open = -1;  // the attribute of the open span
        for (unsigned col = 0; col < 80; ++col) {
            const uint8_t c = cover[(row * 80 + col) * 2], attr = cover[(row * 80 + col) * 2 + 1];
            if (attr != open) {
                if (open >= 0) out += "</span>";
                out += "<span class=\"c" + std::to_string(attr & 15) + " b" + std::to_string(attr >> 4 & 7) + "\">";
                open = attr;
            }
            const char32_t u = cp437_to_unicode(c);
            out += u < 0x20 || u == 0x7F ? std::string(" ") : escape(unicode_to_utf8(u));
        }
        out += "</span>\n";
    }
    return out + "</pre>\n</main>\n<footer><p><a href=\"index.html\">Back to the contents</a></p></footer>\n</body>\n</html>\n";
}

// The music menu: its choices, each tune to download, and the reader's answer to a choice when
// it was started without music.
std::string music_html(const Issue& issue) {
    const IssueData& d = issue.file->data;
    std::string out = page_head(issue, "The music menu - " + issue.name) + "<h1>The music menu</h1>\n</header>\n<main>\n";
    if (d.music_text) {
        const std::vector<std::string> lines = text_lines(d.music_text);
        unsigned choice = 0;
        bool in_list = false;
        for (size_t n = 0; n < lines.size(); ++n) {
            const std::string words = screen_words(lines[n]);
            if (words.empty()) continue;
            const std::string lang = lang_attr(text_language(words), "en");
            if (!(n < 20 && d.music_flags && d.music_flags[n] == 1)) {
                if (in_list) out += "</ul>\n", in_list = false;
                out += "<p" + lang + ">" + escape(words) + "</p>\n";
                continue;
            }
            if (!in_list) out += "<ul>\n", in_list = true;
            ++choice;
            const std::string module = "module-" + std::to_string(choice);
            if (choice <= 2)
                out += "<li><a href=\"" + module + ".s3m\"" + lang + ">" + escape(words) + "</a> (S3M module" +
                       (issue.wavs.count(choice) ? "; <a href=\"" + module + ".wav\">as it plays, a WAV recording</a>" : "") + ")</li>\n";
            else
                out += "<li" + lang + ">" + escape(words) + "</li>\n";
        }
        if (in_list) out += "</ul>\n";
    }
    if (d.music_message) {
        std::string message;
        for (const std::string& l : text_lines(d.music_message)) message += (message.empty() ? "" : " ") + screen_words(l);
        out += "<h2>Without music</h2>\n<p>When the reader was started without music (no sound card, or no to the first start's "
               "question), it answers a choice with this, and closes the menu:</p>\n<blockquote" +
               lang_attr(text_language(message), "en") + "><p>" + escape(message) + "</p></blockquote>\n";
    }
    return out + "</main>\n<footer><p><a href=\"index.html\">Back to the contents</a></p></footer>\n</body>\n</html>\n";
}

// A module as the player plays it on the Sound Blaster 16 and qpplay --wav renders it (16-bit
// stereo at 44,100 Hz), to the song's end; a song with no end within ten minutes is cut there.
// Written under a fresh temporary name, flushed and put in place at the end, like every other file.
constexpr double kLongestRecording = 600;
void put_wav(Site& site, const std::string& name, const std::vector<uint8_t>& module) {
    site.files.push_back({name, module, true});
}

bool write_pending(Site& site, const Pending& f) {
    // The export's own name, exactly: never a file of the user's whose name differs only in case.
    const std::string path = site.dir + "/" + f.name;
    if (f.wav) {
        CardRun run;
        run.card = "sb16";
        run.longest = kLongestRecording;
        if (!render_wav(f.bytes, run, path, site.error)) return false;
    } else if (!write_file_replacing(path, f.bytes.data(), f.bytes.size(), site.error)) {
        return false;
    }
    site.written.push_back(f.name);
    return true;
}

// Whether `name` is of the kind an export gives its files: only such a file, listed as an
// earlier export's own, is ever removed, whatever the list in the folder says.
bool export_name(const std::string& name) {
    for (const char* fixed : {"index.html", "style.css", "module-1.s3m", "module-2.s3m", "module-1.wav", "module-2.wav", kCoverPage, kMusicPage})
        if (name == fixed) return true;
    for (const auto& [head, tail] : {std::pair{"article-", ".html"}, std::pair{"picture-", ".png"}, std::pair{"picture-", ".html"}, std::pair{"cel-", ".png"}}) {
        const size_t h = std::strlen(head), t = std::strlen(tail);
        if (name.size() <= h + t || name.compare(0, h, head) || name.compare(name.size() - t, t, tail)) continue;
        return std::all_of(name.begin() + h, name.end() - t, [](char c) {
            return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'f');
        });
    }
    return false;
}

// The files already in `dir`: those an earlier export wrote (its list) and the others, and every
// name the folder holds.
bool files_in(const std::string& dir, std::set<std::string>& ours, std::vector<std::string>& foreign,
              std::set<std::string>& present, std::string& error) {
    ours = {kManifest};
    std::vector<uint8_t> manifest;
    std::string ignored;
    if (read_whole_file(dir + "/" + kManifest, manifest, ignored)) {
        std::string name;
        for (uint8_t c : manifest) {
            if (c == '\n') ours.insert(name), name.clear();
            else name += static_cast<char>(c);
        }
    }
    DIR* d = opendir(dir.c_str());
    if (!d) {
        error = dir + ": " + std::strerror(errno);
        return false;
    }
    while (const dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        present.insert(name);
        if (!ours.count(name)) foreign.push_back(name);
    }
    closedir(d);
    std::sort(foreign.begin(), foreign.end());
    return true;
}

}  // namespace

bool export_issue(const std::string& program_file, const std::string& dir, const ExportOptions& options, std::string& error) {
    ProgramFile file;
    if (!open_program_file(program_file, file, error)) return false;
    struct stat st;
    if (lstat(dir.c_str(), &st) != 0) {
        if (errno != ENOENT || mkdir(dir.c_str(), 0777) != 0) {
            error = dir + ": " + std::strerror(errno);
            return false;
        }
    } else if (!S_ISDIR(st.st_mode)) {
        error = dir + ": not a folder";
        return false;
    }
    std::set<std::string> earlier, present;
    std::vector<std::string> foreign;
    if (!files_in(dir, earlier, foreign, present, error)) return false;
    if (!foreign.empty() && !options.force) {
        error = dir + ": holds files an export did not write (" + foreign.front() +
                (foreign.size() > 1 ? " and " + std::to_string(foreign.size() - 1) + " more" : "") +
                "); give an empty folder, or --force to write beside them";
        return false;
    }

    Issue issue;
    issue.file = &file;
    // The magazine's name: the contents header's own words, "Quillorpost #67" in the stored text.
    issue.name = "Quillorpost #67";
    Site site{dir, {}, {}, {}};

    // The cels, so that the pages can show them.
    const IssueData& d = file.data;
    for (unsigned n = 0; n < d.cel_count; ++n) {
        const uint8_t* e = cel_entry(d, n);
        std::string name(reinterpret_cast<const char*>(e), 8);
        while (!name.empty() && name.back() == ' ') name.pop_back();
        std::vector<uint8_t> bytes, pixels, png;
        uint8_t rgb[768];
        unsigned w = 0, h = 0;
        std::string why;
        const uint64_t offset = uint64_t{fixed_stream_offset(d, layout::kCelBank)} + layout::get32(e + 12);
        if (name.empty() || issue.cels.count(name) || !extract_stream(file, offset, bytes, why) || !decode_cel(bytes, w, h, pixels, rgb) ||
            !indexed_png(w, h, pixels, rgb, true, png))
            continue;
        issue.cel_words[name] = cel_words(d.font, bytes, name);
        issue.cels[name] = std::move(png);
    }
    // Every item: an article's page, a picture's PNG and page.
    std::map<unsigned, std::pair<unsigned, unsigned>> sizes;  // each picture's width and height
    for (unsigned item = 0; item < layout::kMenuLines; ++item) {
        const uint8_t kind = item_kind(d, item);
        if (kind == layout::kKindNone) continue;
        std::vector<uint8_t> bytes;
        std::string why;
        if (!extract_stream(file, item_offset(d, item), bytes, why)) continue;
        if (kind == layout::kKindPicture) {
            std::vector<uint8_t> pixels, png;
            uint8_t rgb[768];
            unsigned w = 0, h = 0;
            if (!decode_pcx(bytes, w, h, pixels, rgb) || !indexed_png(w, h, pixels, rgb, false, png)) continue;
            put(site, picture_file(item), png.data(), png.size());
            issue.pictures.insert(item);
            sizes[item] = {w, h};
        } else {
            issue.articles.insert(item);
        }
    }
    for (unsigned item : issue.articles) {
        std::vector<uint8_t> bytes;
        std::string why;
        if (extract_stream(file, item_offset(d, item), bytes, why)) put(site, article_page(item), article_html(issue, item, bytes));
    }
    for (unsigned item : issue.pictures) put(site, picture_page(item), picture_html(issue, item, sizes[item].first, sizes[item].second));
    const layout::FixedStream modules[] = {layout::kModule1, layout::kModule2};
    for (unsigned m = 0; m < 2; ++m) {
        std::vector<uint8_t> bytes;
        std::string why;
        if (!extract_stream(file, fixed_stream_offset(d, modules[m]), bytes, why)) continue;
        const std::string name = "module-" + std::to_string(m + 1);
        // A module the player does not take has no recording and no link to one.
        put(site, name + ".s3m", bytes.data(), bytes.size());
        if (options.wav && playable_module(bytes)) put_wav(site, name + ".wav", bytes), issue.wavs.insert(m + 1);
    }
    if (d.cover) put(site, kCoverPage, cover_html(issue));
    put(site, kMusicPage, music_html(issue));
    put(site, "style.css", kStyle);
    put(site, "index.html", index_html(issue));
    // The cels some page shows; no other is written.
    for (const std::string& name : issue.shown) put(site, cel_file(name), issue.cels[name].data(), issue.cels[name].size());
    // With --force the user's files stay beside the site, never under one of its names, nor
    // under one that differs only in case (which a folder that ignores case takes for the same).
    for (const Pending& f : site.files) {
        const auto mine = std::find_if(foreign.begin(), foreign.end(),
                                       [&](const std::string& name) { return strcasecmp(name.c_str(), f.name.c_str()) == 0; });
        if (mine == foreign.end()) continue;
        error = dir + "/" + *mine + ": not written by an export, and an export would write over it" +
                (*mine == f.name ? "" : " (its " + f.name + ", the same name but for case)") + "; nothing was written";
        return false;
    }
    for (const Pending& f : site.files)
        if (!write_pending(site, f)) break;
    // The folder then holds the site as its index shows it: an earlier export's own files that
    // this one did not write (the WAVs of an export with --wav, the page of an item since gone)
    // are removed. One that cannot be removed, or one of a failed export, stays on the list, so
    // that a later export still counts it as its own.
    const bool done = site.error.empty();
    std::set<std::string> listed(site.written.begin(), site.written.end());
    for (const auto& name : earlier) {
        struct stat f;
        const std::string path = dir + "/" + name;
        // Only a file under the listed name itself, as the folder spells it.
        if (name == kManifest || listed.count(name) || !present.count(name) || lstat(path.c_str(), &f) != 0) continue;
        if (done && S_ISREG(f.st_mode) && export_name(name) && unlink(path.c_str()) == 0) continue;
        listed.insert(name);
    }
    std::string manifest;
    for (const auto& name : listed) manifest += name + "\n";
    std::string why;
    const bool kept = write_file_replacing(dir + "/" + kManifest, reinterpret_cast<const uint8_t*>(manifest.data()),
                                           manifest.size(), why);
    if (!done || !kept) error = done ? why : site.error;
    return done && kept;
}
