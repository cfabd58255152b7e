#include "text/text_pages.h"

#include <algorithm>

#include "archive/extract.h"
#include "data/text_format.h"
#include "pc/cwi2.h"
#include "reader/article.h"

std::vector<TextPage> article_pages(const uint8_t* text, size_t size) {
    const size_t kept = std::min<size_t>(size, kArticleTextMax);
    uint16_t starts[kLastPageLimit + 1];
    const unsigned last = article_page_starts(text, static_cast<uint32_t>(kept), starts);
    std::vector<TextPage> pages(last + 1);
    for (unsigned page = 0; page <= last; ++page) {
        // Drawn from its start (behind the text's end for a page whose CR was the last byte).
        size_t i = starts[page], start = i;
        unsigned lines = 0;
        bool shows = false;  // whether the open line holds anything but LF
        for (; i < kept && text[i] != 0 && text[i] != 0x1A; ++i) {
            if (text[i] != '\r') {
                shows = shows || text[i] != '\n';
                continue;
            }
            pages[page].push_back({start, i - start});
            start = i + 1;
            shows = false;
            if (++lines == kTextLinesPerPage) break;
        }
        if (lines < kTextLinesPerPage && shows) pages[page].push_back({start, i - start});
    }
    return pages;
}

std::vector<TextPiece> line_pieces(const uint8_t* p, size_t n, uint8_t& colour) {
    std::vector<TextPiece> pieces;
    pieces.push_back({TextPiece::Colour, colour, {}});
    for (size_t i = 0; i < n; ++i) {
        const uint8_t c = p[i];
        if (colour_mark(c)) {
            colour = c;
            pieces.push_back({TextPiece::Colour, colour, {}});
        } else if (c == '\n') {
            // the reader skips it
        } else if (c == kMarkCel) {
            // The name runs to its '.' (or the line's end or an LF), then the '.' and up to
            // three bytes of its extension go with it.
            size_t j = i + 1;
            while (j < n && p[j] != '\n' && p[j] != '.') ++j;
            const size_t length = j - (i + 1);
            const bool named = j < n && p[j] == '.';
            if (named) {
                ++j;
                for (int k = 0; k < 3 && j < n && p[j] != '\n'; ++k) ++j;
            }
            if (named && length > 0 && length <= kCelNameMax)
                pieces.push_back({TextPiece::Cel, 0, std::string(reinterpret_cast<const char*>(p + i + 1), length)});
            i = j - 1;
        } else {
            if (pieces.back().kind != TextPiece::Text) pieces.push_back({TextPiece::Text, 0, {}});
            pieces.back().text += cwi2_to_utf8(c);
        }
    }
    return pieces;
}

bool heading_line(const uint8_t* p, size_t n) {
    uint8_t colour = kMarkPlain;
    bool any = false;
    for (size_t i = 0; i < n; ++i) {
        if (colour_mark(p[i])) {
            colour = p[i];
        } else if (p[i] != ' ' && p[i] != '\n') {
            if (colour != kMarkHighlight) return false;
            any = true;
        }
    }
    return any;
}
