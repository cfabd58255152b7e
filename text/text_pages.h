// An article's text as the reader pages it, in pieces that any output can render: the
// exported website writes them as HTML, the web page builds its text beside the screen from
// them. Both take the text from here, so the two say the same.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// An article's pages as the reader shows them, each a list of lines. The reader keeps the
// first kArticleTextMax bytes of an article and pages them by its own rule (a page begins two
// bytes behind every twentieth CR, up to the first 0 byte); a page then shows what drawing it
// shows: its text up to a 0 or 1Ah byte or to its twentieth CR, each CR ending a line. A line's
// span runs up to its CR and may hold LF bytes, which nothing shows (line_pieces skips them).
// There is always at least one page, as in the reader.
constexpr unsigned kTextLinesPerPage = 20;  // drawing a page stops at its twentieth CR

struct TextLineSpan {
    size_t start, length;
};
using TextPage = std::vector<TextLineSpan>;
std::vector<TextPage> article_pages(const uint8_t* text, size_t size);

// A piece of a line: a colour mark (the colour in force from here on), text in UTF-8, or a
// cel the line shows, by its name.
struct TextPiece {
    enum Kind : uint8_t { Colour, Text, Cel } kind;
    uint8_t colour = 0;  // Colour: kMarkHighlight, kMarkPlain or kMarkAccent
    std::string text;    // Text: UTF-8; Cel: the cel's base name as the text gives it
};

// One line in the code page as pieces, as the reader draws it: an LF shows nothing, and a cel
// takes its name up to its '.' and three bytes behind it (a name of no '.', none or more than
// eight bytes shows no cel). It starts with the colour in force when the line
// starts (`colour`), which is left at the one in force at its end; marks that follow one
// another are all kept, so an output can close and open a span at each.
std::vector<TextPiece> line_pieces(const uint8_t* line, size_t length, uint8_t& colour);

// Whether a line is a heading: its text stands in the highlight colour from its first glyph
// to its last (and it has some). LF bytes are not glyphs.
bool heading_line(const uint8_t* line, size_t length);
