// An article's text as the reader pages it, in pieces that any output can render: the
// exported website writes them as HTML, the web page builds its text beside the screen from
// them. Both take the text from here, so the two say the same.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The reader shows twenty lines a page: a page begins behind every twentieth line end.
constexpr unsigned kTextLinesPerPage = 20;

// Where each line of an article starts and how long it is. The text ends at its first 0 or
// 1Ah byte; a line ends at CR, and the LF behind it belongs to no line.
struct TextLineSpan {
    size_t start, length;
};
std::vector<TextLineSpan> article_lines(const uint8_t* text, size_t size);

// A piece of a line: a colour mark (the colour in force from here on), text in UTF-8, or a
// cel the line shows, by its name.
struct TextPiece {
    enum Kind : uint8_t { Colour, Text, Cel } kind;
    uint8_t colour = 0;  // Colour: kMarkHighlight, kMarkPlain or kMarkAccent
    std::string text;    // Text: UTF-8; Cel: the cel's base name as the text gives it
};

// One line in the code page as pieces. It starts with the colour in force when the line
// starts (`colour`), which is left at the one in force at its end; marks that follow one
// another are all kept, so an output can close and open a span at each.
std::vector<TextPiece> line_pieces(const uint8_t* line, size_t length, uint8_t& colour);

// Whether a line is a heading: its text stands in the highlight colour from its first glyph
// to its last (and it has some).
bool heading_line(const uint8_t* line, size_t length);
