/*
 * Turns a ReaderView into the JSON text of the screen it describes, taking the words from the
 * opened program file. text_layer_open fills the layer first; text_layer_json then picks the
 * article, menu or picture form, or just the screen's name. The layer also caches one decoded
 * article with its page table, so turning pages does not decode it again. Strings taken from the
 * file go through json_string before they join the output.
 */
#include "host/text_layer.h"

#include <algorithm>
#include <cstdio>

#include "archive/extract.h"
#include "data/layout.h"
#include "data/text_format.h"
#include "pc/cwi2.h"

namespace {

// Indexed directly by view.screen, so the order must follow the screen numbers.
const char* const kScreens[] = {"text", "setup", "title", "menu", "article", "picture", "music", "cover"};

// The reader holds an article in a buffer of its own size and shows no more of it; so much is
// kept, whatever the stream decodes to.
struct Capped {
    std::vector<uint8_t>* out;
};
void capped_sink(const uint8_t* block, size_t length, void* param) {
    std::vector<uint8_t>& out = *static_cast<Capped*>(param)->out;
    // The inner min keeps the unsigned subtraction from wrapping once the text is full. With 10
    // bytes of room, a 64-byte block gives its first 10, and later blocks add nothing.
    const size_t room = kArticleTextMax - std::min<size_t>(out.size(), kArticleTextMax);
    out.insert(out.end(), block, block + std::min(length, room));
}

// The item is recorded before any check, so one that cannot be decoded stays cached as an empty
// text with no pages and is not tried again on each call.
void decode_article(TextLayer& layer, unsigned item) {
    layer.article = static_cast<int>(item);
    layer.pages.clear();
    layer.text.clear();
    const ProgramFile& f = layer.file;
    if (item >= layout::kMenuLines || item_kind(f.data, item) != layout::kKindArticle) return;
    const uint64_t offset = item_offset(f.data, item);
    // Must come before the subtraction below, which would wrap for an offset past the archive's
    // end.
    if (offset >= f.archive_size) return;
    // The decoder is given everything up to the archive's end, not the item's own length.
    layer.text = article_text(f.bytes.data() + f.archive_start + offset, static_cast<size_t>(f.archive_size - offset));
    layer.pages = article_pages(layer.text.data(), layer.text.size());
}

std::string utf8_of(const std::string& cwi2) {
    std::string out;
    for (char c : cwi2) out += cwi2_to_utf8(static_cast<uint8_t>(c));
    return out;
}

const char* colour_name(uint8_t mark) {
    return mark == kMarkHighlight ? "highlight" : mark == kMarkAccent ? "accent" : "plain";
}

std::string article_json(TextLayer& layer, const ReaderView& view) {
    const unsigned item = static_cast<unsigned>(view.article);
    if (layer.article != view.article) decode_article(layer, item);
    std::string out = "{\"screen\":\"article\",\"item\":" + std::to_string(item) + ",\"title\":" +
                      json_string(menu_title(layer.file, item)) + ",\"page\":" + std::to_string(view.page) +
                      ",\"last\":" + std::to_string(view.last_page) + ",\"lines\":[";
    uint8_t colour = kMarkPlain;  // each page starts in the text colour, as the reader draws it
    static const TextPage kNoPage;
    // A page number past the table, as after a failed decode, binds to the empty page and gives
    // "lines":[].
    const TextPage& page = view.page < layer.pages.size() ? layer.pages[view.page] : kNoPage;
    for (size_t k = 0; k < page.size(); ++k) {
        const uint8_t* p = layer.text.data() + page[k].start;
        const size_t n = page[k].length;
        out += k == 0 ? "" : ",";
        out += std::string("{\"heading\":") + (heading_line(p, n) ? "true" : "false") + ",\"pieces\":[";
        bool any = false;
        for (const TextPiece& piece : line_pieces(p, n, colour)) {
            out += any ? "," : "";
            any = true;
            if (piece.kind == TextPiece::Colour) out += std::string("[\"colour\",\"") + colour_name(piece.colour) + "\"]";
            else if (piece.kind == TextPiece::Cel) out += "[\"cel\"," + json_string(utf8_of(piece.text)) + "]";
            else out += "[\"text\"," + json_string(piece.text) + "]";
        }
        out += "]}";
    }
    return out + "]}";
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
            // A line must lie wholly inside the menu data. The break ends this column only, so
            // both arrays are still written.
            if (line >= layout::kMenuLines || (line + 1) * layout::kMenuLineBytes > d.menu_size) break;
            const std::string title = menu_title(layer.file, line);
            // Blank lines are skipped, so the comma depends on `any`, not on the row number.
            if (title.empty()) continue;
            const bool item = item_kind(d, line) != layout::kKindNone;
            out += any ? "," : "";
            any = true;
            out += "{\"item\":" + std::to_string(item ? static_cast<int>(line) : -1) + ",\"heading\":" +
                   (!item && heading_line(d.menu + line * layout::kMenuLineBytes, layout::kMenuGlyphs) ? "true" : "false") +
                   ",\"title\":" + json_string(title) + "}";
        }
        out += "]";
    }
    return out + "]}";
}

}  // namespace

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
    // Starting from a fresh layer drops the former file's cached article, whose number could match
    // one in the new file.
    layer = TextLayer{};
    if (!open_program_file(path, layer.file, error)) return false;
    layer.opened = true;
    return true;
}

std::string text_layer_json(TextLayer& layer, const ReaderView& view) {
    const char* screen = kScreens[view.screen];
    // An open article wins over whatever view.screen says, and the menu over a picture.
    if (layer.opened && view.article >= 0) return article_json(layer, view);
    if (layer.opened && view.screen == kScreenMenu) return menu_json(layer, view);
    if (layer.opened && view.picture >= 0)
        return "{\"screen\":\"picture\",\"item\":" + std::to_string(view.picture) + ",\"title\":" +
               json_string(menu_title(layer.file, static_cast<unsigned>(view.picture))) + "}";
    return std::string("{\"screen\":\"") + screen + "\"}";
}

std::string json_string(const std::string& s) {
    std::string out = "\"";
    for (char ch : s) {
        // Unsigned, so that bytes from 0x80 up are not taken for control characters. They pass
        // through unchanged, so the input must already be UTF-8.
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
