/*
 * Describes the screen the reader is showing as one JSON object, with its words as text and their
 * language. text_layer_open must load the program file first; text_layer_json then picks a builder
 * by the reader's view, and without an open file it gives the screen's name alone. The layer keeps
 * the last decoded article and the words of the cels asked for, so repeated calls on the same
 * article don't decode it again. Free text goes through json_string before it joins the output.
 */
#include "host/text_layer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "archive/extract.h"
#include "data/layout.h"
#include "data/text_format.h"
#include "pc/cwi2.h"
#include "text/words.h"

namespace {

// Indexed directly by the view's screen value, so the order must follow those values.
const char* const kScreens[] = {"text", "setup", "title", "menu", "article", "picture", "music", "cover"};

// The reader holds an article in a buffer of its own size and shows no more of it; so much is
// kept, whatever the stream decodes to.
struct Capped {
    // Borrowed: the vector belongs to the caller and must outlive the decoding.
    std::vector<uint8_t>* out;
};
// The size is clamped before the subtraction, so room cannot wrap below zero. With 90 bytes held
// under a cap of 100, a block of 30 adds 10, and later blocks add nothing.
void capped_sink(const uint8_t* block, size_t length, void* param) {
    std::vector<uint8_t>& out = *static_cast<Capped*>(param)->out;
    const size_t room = kArticleTextMax - std::min<size_t>(out.size(), kArticleTextMax);
    out.insert(out.end(), block, block + std::min(length, room));
}

// The item number is stored before anything can fail, so an item that is no article, or lies
// outside the archive, is not tried again on each call; it stays as an empty text without pages,
// in "en".
void decode_article(TextLayer& layer, unsigned item) {
    layer.article = static_cast<int>(item);
    layer.pages.clear();
    layer.text.clear();
    layer.language = "en";
    const ProgramFile& f = layer.file;
    // The range is tested first, because the item number is used to look up its kind.
    if (item >= layout::kMenuLines || item_kind(f.data, item) != layout::kKindArticle) return;
    const uint64_t offset = item_offset(f.data, item);
    // This also keeps the remaining size, computed below by subtraction, above zero.
    if (offset >= f.archive_size) return;
    layer.text = article_text(f.bytes.data() + f.archive_start + offset, static_cast<size_t>(f.archive_size - offset));
    // The order matters: the wrap width is measured on the pages, and the language is judged from
    // the words on them.
    layer.pages = article_pages(layer.text.data(), layer.text.size());
    layer.width = text_wrap_width(layer.text.data(), layer.pages);
    layer.language = text_language(article_words(layer.text.data(), layer.pages));
}

// The cast matters where char is signed: bytes from 0x80 up would otherwise turn negative before
// the conversion.
std::string utf8_of(const std::string& cwi2) {
    std::string out;
    for (char c : cwi2) out += cwi2_to_utf8(static_cast<uint8_t>(c));
    return out;
}

const char* colour_name(uint8_t mark) {
    return mark == kMarkHighlight ? "highlight" : mark == kMarkAccent ? "accent" : "plain";
}

const char* block_kind(TextBlock::Kind k) {
    return k == TextBlock::Paragraph ? "paragraph" : k == TextBlock::Heading ? "heading" : k == TextBlock::Line ? "line" : "blank";
}

// What a reader is told of the cel named `name` (cel_words), or "" when the issue has no such
// cel; kept for the next time it is asked for.
const std::string& words_of_cel(TextLayer& layer, const std::string& name) {
    const auto known = layer.cel_words.find(name);
    if (known != layer.cel_words.end()) return known->second;
    // The empty entry is made before the search, so a cel that is missing or cannot be extracted
    // is remembered as "" and not searched for again.
    std::string& words = layer.cel_words[name];
    const IssueData& d = layer.file.data;
    std::string key = name;
    // Names in the cel table are compared as 8 bytes padded with spaces: "AB" is looked up as "AB"
    // and six spaces, and a longer name is cut to 8.
    key.resize(8, ' ');
    for (unsigned n = 0; n < d.cel_count; ++n) {
        const uint8_t* e = cel_entry(d, n);
        if (std::memcmp(e, key.data(), 8) != 0) continue;
        std::vector<uint8_t> bytes;
        std::string why;
        // The entry's 32-bit offset counts from the start of the cel bank; the sum is made in 64
        // bits so that it cannot wrap.
        if (extract_stream(layer.file, uint64_t{fixed_stream_offset(d, layout::kCelBank)} + layout::get32(e + 12), bytes, why))
            words = cel_words(d.font, bytes, name);
        break;
    }
    return words;
}

// Each piece becomes a small array that starts with its kind, such as ["colour","accent"]. A cel's
// name is converted to UTF-8 for the output but looked up by its original bytes; text pieces go in
// unconverted.
std::string pieces_json(TextLayer& layer, const std::vector<TextPiece>& pieces) {
    std::string out = "[";
    for (const TextPiece& piece : pieces) {
        out += out.size() > 1 ? "," : "";
        if (piece.kind == TextPiece::Colour) out += std::string("[\"colour\",\"") + colour_name(piece.colour) + "\"]";
        else if (piece.kind == TextPiece::Cel)
            out += "[\"cel\"," + json_string(utf8_of(piece.text)) + "," + json_string(words_of_cel(layer, piece.text)) + "]";
        else out += "[\"text\"," + json_string(piece.text) + "]";
    }
    return out + "]";
}

std::string lang_json(const std::string& words) { return std::string("\"") + text_language(words) + "\""; }

std::string article_json(TextLayer& layer, const ReaderView& view) {
    const unsigned item = static_cast<unsigned>(view.article);
    // Turning a page keeps the article number, so the text is decoded only when another article
    // opens.
    if (layer.article != view.article) decode_article(layer, item);
    const std::string title = menu_title(layer.file, item);
    std::string out = "{\"screen\":\"article\",\"item\":" + std::to_string(item) +
                      ",\"title\":" + json_string(title) + ",\"title_lang\":" + lang_json(title) + ",\"lang\":\"" +
                      layer.language + "\",\"page\":" + std::to_string(view.page) + ",\"last\":" + std::to_string(view.last_page) +
                      ",\"blocks\":[";
    // Stands in when the view's page is not among the decoded ones, as when decoding gave no
    // pages. It is static because the reference below may be bound to it.
    static const TextPage kNoPage;
    const TextPage& page = view.page < layer.pages.size() ? layer.pages[view.page] : kNoPage;
    bool any = false;
    for (const TextBlock& b : page_blocks(layer.text.data(), page, layer.width)) {
        out += any ? "," : "";
        any = true;
        // The key is left out when block_language returns an empty string.
        const char* lang = block_language(b.pieces, layer.language);
        out += std::string("{\"kind\":\"") + block_kind(b.kind) + "\"" + (*lang ? std::string(",\"lang\":\"") + lang + "\"" : "") +
               ",\"pieces\":" + pieces_json(layer, b.pieces) + "}";
    }
    return out + "]}";
}

// The music menu's lines that show words, each marked when it is a choice; or its message.
std::string music_json(const TextLayer& layer, const ReaderView& view) {
    const IssueData& d = layer.file.data;
    // A message replaces the menu: its lines are joined with spaces into one string. An issue
    // without that text gives an empty message.
    if (view.music_message) {
        std::string message;
        if (d.music_message)
            for (const std::string& l : text_lines(d.music_message)) message += (message.empty() ? "" : " ") + screen_words(l);
        return "{\"screen\":\"music\",\"message\":" + json_string(message) + ",\"lang\":" + lang_json(message) + "}";
    }
    std::string out = "{\"screen\":\"music\",\"current\":" + std::to_string(view.music_choice) + ",\"lines\":[";
    const std::vector<std::string> lines = d.music_text ? text_lines(d.music_text) : std::vector<std::string>{};
    bool any = false;
    for (size_t n = 0; n < lines.size(); ++n) {
        const std::string words = screen_words(lines[n]);
        if (words.empty()) continue;
        // The flags are read only for the first 20 lines; later lines are never choices.
        const bool choice = n < 20 && d.music_flags && d.music_flags[n] == 1;
        out += any ? "," : "";
        any = true;
        out += "{\"line\":" + std::to_string(n) + ",\"choice\":" + (choice ? "true" : "false") + ",\"text\":" + json_string(words) +
               ",\"lang\":" + lang_json(words) + "}";
    }
    return out + "]}";
}

// The cover screen's words, row by row; rows of frame only left out.
std::string cover_json(const TextLayer& layer) {
    // The rows' words are also gathered in one string, so that the language is judged on the whole
    // cover and not on single short rows.
    std::string out = "{\"screen\":\"cover\",\"rows\":[", all;
    bool any = false;
    if (layer.file.data.cover)
        for (const std::string& row : cover_rows(layer.file.data.cover)) {
            const std::string words = screen_words(row);
            if (words.empty()) continue;
            out += (any ? "," : "") + json_string(words);
            all += words + "\n";
            any = true;
        }
    return out + "],\"lang\":" + lang_json(all) + "}";
}

std::string menu_json(const TextLayer& layer, const ReaderView& view) {
    const IssueData& d = layer.file.data;
    std::string out = "{\"screen\":\"menu\",\"page\":" + std::to_string(view.menu_page) + ",\"last\":" +
                      std::to_string(view.last_menu_page) + ",\"selected\":" + std::to_string(view.selected) +
                      ",\"columns\":[";
    for (unsigned column = 0; column < 2; ++column) {
        out += column ? ",[" : "[";
        bool any = false;
        for (unsigned row = 0; row < 20; ++row) {
            const unsigned line = view.menu_page * 40 + column * 20 + row;
            // Line numbers only grow down a column, so the first one past the table, or not wholly
            // inside the menu's bytes, ends it.
            if (line >= layout::kMenuLines || (line + 1) * layout::kMenuLineBytes > d.menu_size) break;
            const std::string title = menu_title(layer.file, line);
            if (title.empty()) continue;
            // A line of no kind cannot be opened and gets item -1; only such a line can be a
            // heading.
            const bool item = item_kind(d, line) != layout::kKindNone;
            out += any ? "," : "";
            any = true;
            out += "{\"item\":" + std::to_string(item ? static_cast<int>(line) : -1) + ",\"heading\":" +
                   (!item && contents_heading(d.menu, d.menu_size, d.kinds, line) ? "true" : "false") + ",\"title\":" + json_string(title) +
                   ",\"lang\":" + lang_json(title) + "}";
        }
        out += "]";
    }
    return out + "]}";
}

}  // namespace

// Failure is not reported: a stream that yields nothing gives an empty vector.
std::vector<uint8_t> article_text(const uint8_t* stream, size_t size) {
    std::vector<uint8_t> text;
    Capped capped{&text};
    std::string error;
    // The decoder stops soon after the cap: what lies behind it is never shown. A damaged
    // stream gives what came out of it before the damage.
    explode_to_sink(stream, size, capped_sink, &capped, error, 2 * uint64_t{kArticleBufferSize});
    return text;
}

bool text_layer_open(TextLayer& layer, const std::string& path, std::string& error) {
    // The reset drops the article and cel words kept from an earlier file, which would be wrong
    // for the new one. The layer counts as opened only once the file is loaded.
    layer = TextLayer{};
    if (!open_program_file(path, layer.file, error)) return false;
    layer.opened = true;
    return true;
}

std::string text_layer_json(TextLayer& layer, const ReaderView& view) {
    const char* screen = kScreens[view.screen];
    // The order of these tests decides what is described. The cover and music screens win even
    // while an article is open; after them an open article is reported whatever the screen's
    // value, before the menu and pictures.
    if (layer.opened && view.screen == kScreenCover) return cover_json(layer);
    if (layer.opened && view.screen == kScreenMusic) return music_json(layer, view);
    if (layer.opened && view.article >= 0) return article_json(layer, view);
    if (layer.opened && view.screen == kScreenMenu) return menu_json(layer, view);
    if (layer.opened && view.picture >= 0)
        return "{\"screen\":\"picture\",\"item\":" + std::to_string(view.picture) + ",\"title\":" +
               json_string(menu_title(layer.file, static_cast<unsigned>(view.picture))) + ",\"lang\":" +
               lang_json(menu_title(layer.file, static_cast<unsigned>(view.picture))) + "}";
    // Also reached by screens without a builder, such as setup and title. The name comes from the
    // fixed table and needs no escaping.
    return std::string("{\"screen\":\"") + screen + "\"}";
}

std::string json_string(const std::string& s) {
    std::string out = "\"";
    for (char ch : s) {
        // Made unsigned so that UTF-8 bytes from 0x80 up don't compare as below 0x20 where char is
        // signed; they pass through unchanged.
        const auto c = static_cast<uint8_t>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 0x20 || c == 0x7F) {
            char u[8];
            std::snprintf(u, sizeof u, "\\u%04x", c);
            out += u;
        } else {
            out += ch;
        }
    }
    return out + "\"";
}
