// Text sources of an issue, written in UTF-8 with a small markup, converted to the bytes the
// reader reads (see docs/ISSUE-SOURCES.md):
//   {hl}  highlight colour (0ABh)   {acc}  accent colour (0ADh)   {plain}  text colour (0ACh)
//   {cel NAME}  a cel drawn at the pen (0FDh NAME.CEL)   {noend}  at the very end: no final
//   line end and no end mark   {page}  alone on a line: the text goes on at the next page
//   {{  a brace
// Characters are encoded in CWI-2 (the menu and articles) or CP437 (the cover screen). Every
// problem is reported with its line and column: a character the code page lacks, a TAB, a
// byte-order mark, bytes that are not UTF-8, an overlong sequence, a line too long.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/qpmake/diagnostics.h"

// What a converted text uses, with where it was written, for the checks that need the whole
// issue: the cels it names and the first use of each glyph byte.
struct TextUse {
    struct Cel {
        std::string name;
        Place at;
    };
    std::vector<Cel> cels;
    Place glyph[256];  // line 0: the byte is not used
};

struct ArticleOptions {
    bool wrap = false;  // paragraphs are joined and wrapped at 78 characters
    bool item = false;  // an article of the menu: a page or a whole article without text is warned of
};

// Each returns whether the text was converted without an error; problems go to `d`.
bool convert_menu_text(const std::string& name, const std::string& text, std::vector<uint8_t>& out,
                       Diagnostics& d, TextUse* use = nullptr);
bool convert_article_text(const std::string& name, const std::string& text, std::vector<uint8_t>& out,
                          Diagnostics& d, TextUse* use = nullptr, ArticleOptions options = {});
// The cover: 25 lines of at most 80 characters; {attr XX} sets the attribute (hex) from there on.
bool convert_cover_text(const std::string& name, const std::string& text, std::vector<uint8_t>& out,
                        Diagnostics& d);

// The same with every problem in `error`, one a line.
bool convert_menu_text(const std::string& name, const std::string& text, std::vector<uint8_t>& out,
                       std::string& error);
bool convert_article_text(const std::string& name, const std::string& text, std::vector<uint8_t>& out,
                          std::string& error);
bool convert_cover_text(const std::string& name, const std::string& text, std::vector<uint8_t>& out,
                        std::string& error);

// What a text already in the reader's bytes (a stored menu or article) uses: lines counted by
// CR, columns by byte.
void stored_text_use(const std::string& name, const std::vector<uint8_t>& bytes, TextUse& use);

// The number of glyphs a line of article source shows (marks and cel references take none).
unsigned visible_length(const std::string& line);
