/*
 * Splits an article's bytes into line spans and one line into render pieces; spans hold no colour,
 * so a caller going line by line carries it in the variable line_pieces updates.
 */
#include "tools/qpmake/text_pages.h"

#include <algorithm>

#include "data/text_format.h"
#include "pc/cwi2.h"

std::vector<TextLineSpan> article_lines(const uint8_t* text, size_t size) {
    std::vector<TextLineSpan> lines;
    size_t end = size;
    for (size_t i = 0; i < size; ++i)
        if (text[i] == 0 || text[i] == 0x1A) {
            end = i;
            break;
        }
    size_t start = 0;
    for (size_t i = 0; i < end; ++i)
        if (text[i] == '\r') {
            lines.push_back({start, i - start});
            start = i + 1 < end && text[i + 1] == '\n' ? i + 2 : i + 1;
            // The loop's ++i resumes at start, past the LF of a CR LF pair; a lone LF stays in its
            // line.
            i = start - 1;
        }
    // A text ending in a line end gets no empty line behind it.
    if (start < end) lines.push_back({start, end - start});
    return lines;
}

std::vector<TextPiece> line_pieces(const uint8_t* p, size_t n, uint8_t& colour) {
    std::vector<TextPiece> pieces;
    pieces.push_back({TextPiece::Colour, colour, {}});
    for (size_t i = 0; i < n; ++i) {
        const uint8_t c = p[i];
        if (colour_mark(c)) {
            colour = c;
            pieces.push_back({TextPiece::Colour, colour, {}});
        } else if (c == kMarkCel) {
            // The base name up to its '.', then the '.' and the three bytes of its extension.
            std::string name;
            size_t j = i + 1;
            while (j < n && p[j] != '.' && name.size() < kCelNameMax) name += static_cast<char>(p[j++]);
            // With the mark at 0 and AB.CEL behind it, j stops at 3 and i becomes 6, the final L;
            // min keeps a cut-off name within the line.
            i = std::min(n, j + 4) - 1;
            pieces.push_back({TextPiece::Cel, 0, name});
        } else {
            if (pieces.back().kind != TextPiece::Text) pieces.push_back({TextPiece::Text, 0, {}});
            pieces.back().text += cwi2_to_utf8(c);
        }
    }
    return pieces;
}

bool heading_line(const uint8_t* p, size_t n) {
    // Starts plain whatever the line before left in force, so a heading needs its own highlight
    // mark.
    uint8_t colour = kMarkPlain;
    bool any = false;
    for (size_t i = 0; i < n; ++i) {
        if (colour_mark(p[i])) {
            colour = p[i];
        } else if (p[i] != ' ') {
            if (colour != kMarkHighlight) return false;
            any = true;
        }
    }
    return any;
}
