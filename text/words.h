// The words of a program file as a reader meets them away from its screen: which language a
// text is in, an article's page as sentences and paragraphs, the words of a screen drawn with
// box lines, and which lines of the contents are headings. The exported website and the web
// page's text beside the screen both take them from here, so the two say the same.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "text/text_pages.h"

// The language of some words in UTF-8, as a page marks it: "hu" or "en". Decided by the small
// words each language is made of (az, és, hogy ... against the, and, of ...); where those do
// not decide (a title), by the letters: ő and ű are Hungarian's own, and a text with many
// accented vowels is Hungarian too. Anything else is English, the site's own language. With
// `clear`, whether the small words decide it by two or more: enough to mark a paragraph of one
// language inside a text of the other.
const char* text_language(const std::string& utf8, bool* clear = nullptr);

// The language to mark a block of a text in `around` with: its own where its words clearly
// say another, else "" (it is in the text's language).
const char* block_language(const std::vector<TextPiece>& pieces, const char* around);

// A piece of an article's page as a reader takes it in: a paragraph joins the lines that the
// article wrapped; every other line is kept as it stands.
struct TextBlock {
    enum Kind : uint8_t {
        Paragraph,  // lines of running text joined, a space where each was wrapped
        Heading,    // a line in the highlight colour from its first glyph to its last
        Line,       // a line kept as it is: indented, a list's, a table's or one showing a cel
        Blank,      // an empty line (or one of spaces only)
    } kind;
    std::vector<TextPiece> pieces;  // as line_pieces gives them, a line's after another's
};

// The width an article's running text is wrapped at: its longest line of running text (not
// indented, no list or table line), in glyphs; 78, the screen's width, when that is shorter
// than 50 glyphs (lines so short were not wrapped) or it has none.
unsigned text_wrap_width(const uint8_t* text, const std::vector<TextPage>& pages);

// One page of an article as blocks. A line of running text joins the paragraph before it when
// it was wrapped there: when its first word would not have fitted behind the line before within
// `width`. A paragraph never runs into the next page, so each page starts where the reader's
// does. Colours carry from line to line as the reader draws them, each page starting plain.
std::vector<TextBlock> page_blocks(const uint8_t* text, const TextPage& page, unsigned width);

// All the words of an article's pages, as text_language reads them.
std::string article_words(const uint8_t* text, const std::vector<TextPage>& pages);

// A row of a text screen or a framed text with its box lines and shading taken out and the
// spaces between words made one: what a screen reader should say of it. Empty when the row is
// only a frame.
std::string screen_words(const std::string& utf8);

// The lines of a 0-terminated text in the article format (the music menu's, its message), each
// as its glyphs in UTF-8: marks, cels and LF left out, up to a 0 or 1Ah byte.
std::vector<std::string> text_lines(const uint8_t* text);

// The 80 x 25 cover screen (character and attribute bytes, CP437) as its rows in UTF-8, the
// spaces at each row's end left off.
std::vector<std::string> cover_rows(const uint8_t* cover);

// Whether contents line `line` is a heading: a line in the highlight colour (heading_line)
// that heads titles, so that the next line showing anything is an item or another such
// heading's run of items follows. The masthead's highlighted lines, with no title under them,
// are text.
bool contents_heading(const uint8_t* menu, uint32_t menu_size, const uint8_t* kinds, unsigned line);

// What a reader is told of a cel (its file's bytes, as the cel bank holds it, and its name): the
// words it shows, read in the magazine's own font (`font`, 256 glyphs of 16 rows; may be null):
// every place where a glyph's dots all stand in one colour and the rest of its cell in others,
// put together in rows, two glyphs or more to a word. A cel that shows none is "picture: " and
// its name in words ("STAR3" is "star 3").
std::string cel_words(const uint8_t* font, const std::vector<uint8_t>& cel, const std::string& name);
