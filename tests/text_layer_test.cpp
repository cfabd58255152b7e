// An article's words in pieces, as the export and the web page's text both take them, and the
// JSON the web page builds its text from.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <cstring>
#include <string>
#include <vector>

#include "archive/extract.h"
#include "data/text_format.h"
#include "archive/export.h"
#include "host/text_layer.h"
#include "startup/state.h"
#include "tests/support/issue_fixture.h"
#include "tools/qpmake/implode.h"
#include "tools/qpmake/stored_layout.h"
#include "text/reader.h"
#include "text/text_pages.h"
#include "text/words.h"

namespace {

// Pieces written short: "c:plain", "t:text", "g:NAME" (a cel).
std::string pieces_of(const std::string& line, uint8_t& colour) {
    std::string out;
    for (const TextPiece& p : line_pieces(reinterpret_cast<const uint8_t*>(line.data()), line.size(), colour)) {
        if (!out.empty()) out += " ";
        if (p.kind == TextPiece::Colour)
            out += std::string("c:") + (p.colour == kMarkHighlight ? "hl" : p.colour == kMarkAccent ? "acc" : "plain");
        else out += (p.kind == TextPiece::Cel ? "g:" : "t:") + p.text;
    }
    return out;
}

TEST(TextPages, LinePieces) {
    struct Case {
        const char* line;
        uint8_t colour_in, colour_out;
        const char* pieces;
    } const cases[] = {
        {"plain words", kMarkPlain, kMarkPlain, "c:plain t:plain words"},
        {"\xAB" "HEAD" "\xAC", kMarkPlain, kMarkPlain, "c:plain c:hl t:HEAD c:plain"},
        // A colour left open carries to the next line, which starts in it.
        {"still", kMarkAccent, kMarkAccent, "c:acc t:still"},
        {"a \xAD" "b", kMarkPlain, kMarkAccent, "c:plain t:a  c:acc t:b"},
        // Marks that follow one another are each kept.
        {"\xAB\xAD" "x", kMarkPlain, kMarkAccent, "c:plain c:hl c:acc t:x"},
        // A cel: its base name up to the '.', the '.' and three more bytes taken with it.
        {"a\xFDUJ.CEL b", kMarkPlain, kMarkPlain, "c:plain t:a g:UJ t: b"},
        {"\xFDMUSIC.CELx", kMarkPlain, kMarkPlain, "c:plain g:MUSIC t:x"},
        {"\xFDUJ", kMarkPlain, kMarkPlain, "c:plain"},  // cut short at the line's end: no cel
        {"\xFDUJ\nx", kMarkPlain, kMarkPlain, "c:plain t:x"},  // an LF ends the name too
        {"\xFD" "ABCDEFGHI.CELx", kMarkPlain, kMarkPlain, "c:plain t:x"},  // more than eight: no cel
        {"\xFD" "ABCDEFGH.CELx", kMarkPlain, kMarkPlain, "c:plain g:ABCDEFGH t:x"},
        {"\xFD.CELx", kMarkPlain, kMarkPlain, "c:plain t:x"},  // no name: no cel
        {"a\nb", kMarkPlain, kMarkPlain, "c:plain t:ab"},
        // The code page decoded; what markup would mean stays text.
        {"K\xA0r <b>&amp;", kMarkPlain, kMarkPlain, "c:plain t:K\xC3\xA1r <b>&amp;"},
        {"", kMarkHighlight, kMarkHighlight, "c:hl"},
    };
    for (const Case& c : cases) {
        uint8_t colour = c.colour_in;
        EXPECT_EQ(pieces_of(c.line, colour), c.pieces) << c.line;
        EXPECT_EQ(colour, c.colour_out) << c.line;
    }
}

// Pages as the reader shows them; each line written with its LF bytes taken out, as nothing
// shows them. The reader's own drawing of such pages is compared in the display tests.
TEST(TextPages, ArticlePagesFollowTheReadersPagesAndEnds) {
    auto lines = [](unsigned from, unsigned to, const char* end) {
        std::string t;
        for (unsigned i = from; i <= to; ++i) t += "L" + std::to_string(i) + end;
        return t;
    };
    auto page = [](unsigned from, unsigned to) {
        std::vector<std::string> p;
        for (unsigned i = from; i <= to; ++i) p.push_back("L" + std::to_string(i));
        return p;
    };
    using Pages = std::vector<std::vector<std::string>>;
    struct Case {
        std::string text;
        Pages pages;
    } const cases[] = {
        {"one\r\ntwo\r\n", {{"one", "two"}}},
        {"one\rtwo", {{"one", "two"}}},  // a CR without its LF, and a last line without either
        {"a\nb\r\n\n", {{"ab"}}},         // a lone LF shows nothing
        {"\r\n\r\nx\r\n", {{"", "", "x"}}},
        // 1Ah ends the page it is on; the next page still starts behind the 20th CR.
        {"one\r\nbefore\x1a" "after\r\n" + lines(3, 22, "\r\n"), {{"one", "before"}, page(21, 22)}},
        {std::string("one\r\ntw\0o\r\n", 12) + lines(3, 30, "\r\n"), {{"one", "tw"}}},  // a 0 ends the text
        // Twenty lines make a second, empty page.
        {lines(1, 20, "\r\n"), {page(1, 20), {}}},
        // Behind a lone 20th CR the next page starts two bytes on: one glyph is never shown.
        {lines(1, 21, "\r"), {page(1, 20), {"21"}}},
        {"", {{}}},
    };
    for (const Case& c : cases) {
        Pages got;
        const auto* p = reinterpret_cast<const uint8_t*>(c.text.data());
        for (const TextPage& pg : article_pages(p, c.text.size())) {
            got.emplace_back();
            for (const TextLineSpan& s : pg) {
                std::string line = c.text.substr(s.start, s.length);
                std::erase(line, '\n');
                got.back().push_back(line);
            }
        }
        EXPECT_EQ(got, c.pages) << c.text;
    }
}

TEST(TextPages, HeadingLines) {
    const std::pair<const char*, bool> cases[] = {
        {"\xAB" "TITLE", true},
        {"  \xAB" "TITLE  \xAC", true},  // spaces around it and a mark behind it
        {"\xAB" "TITLE\xAC" " more", false},
        {"\xAD" "accent", false},
        {"\xAB   ", false},  // no glyph
        {"plain", false},
    };
    for (auto [line, heading] : cases)
        EXPECT_EQ(heading_line(reinterpret_cast<const uint8_t*>(line), std::strlen(line)), heading) << line;
}

// A page's lines as a reader reads them, written short: "P:" a paragraph, "H:" a heading, "L:"
// a line kept as it is, "B:" a blank line; each block's text with its cels as {NAME}.
std::string blocks_of(const std::string& text, unsigned width) {
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    const std::vector<TextPage> pages = article_pages(p, text.size());
    std::string out;
    for (const TextBlock& b : page_blocks(p, pages[0], width)) {
        out += out.empty() ? "" : "|";
        out += b.kind == TextBlock::Paragraph ? "P:" : b.kind == TextBlock::Heading ? "H:" : b.kind == TextBlock::Line ? "L:" : "B:";
        for (const TextPiece& piece : b.pieces) {
            if (piece.kind == TextPiece::Text) out += piece.text;
            if (piece.kind == TextPiece::Cel) out += "{" + piece.text + "}";
        }
    }
    return out;
}

// Wrapped lines become one paragraph where the next line's first word could not have stood
// behind the line before; every other line stays as it is. Width 20 here.
TEST(TextWords, WrappedLinesAreJoinedIntoParagraphs) {
    struct Case {
        const char* what;
        std::string text;
        const char* blocks;
    } const cases[] = {
        {"a wrapped sentence", "one two three four\r\nfive six.\r\n", "P:one two three four five six."},
        {"a short line ends its paragraph", "one two.\r\nthree four.\r\n", "P:one two.|P:three four."},
        // 15 glyphs, then a word of 4: 15 + 1 + 4 = 20 would fit, so the line was not wrapped.
        {"a word that would have fitted", "aaaa bbbb cccc.\r\ndddd\r\n", "P:aaaa bbbb cccc.|P:dddd"},
        {"... and one that would not", "aaaa bbbb cccc.\r\nddddd\r\n", "P:aaaa bbbb cccc. ddddd"},
        {"a blank line stays", "one two three four\r\n\r\nfive\r\n", "P:one two three four|B:|P:five"},
        {"a heading stays", "\xAB" "HEAD LINE THAT IS LONG\xAC\r\nnext words here\r\n", "H:HEAD LINE THAT IS LONG|P:next words here"},
        {"an indented line stays", "one two three four\r\n  five six seven\r\n", "P:one two three four|L:  five six seven"},
        {"a list's lines stay", "- one two three four\r\n- five six seven\r\n1. eight nine ten xx\r\n2) eleven\r\n",
         "L:- one two three four|L:- five six seven|L:1. eight nine ten xx|L:2) eleven"},
        {"a table's line stays", "one two three four\r\nbank   a window\r\n", "P:one two three four|L:bank   a window"},
        {"a cel's line stays", "one two three four\r\n\xFDUJ.CEL\r\n", "P:one two three four|L:{UJ}"},
        {"a hyphen joins a word again", "one two three well-\r\nknown words\r\n", "P:one two three well-known words"},
        {"spaces at a line's end are one", "one two three four  \r\nfive\r\n", "P:one two three four five"},
        {"a colour runs on across the join", "one \xAD" "two three four\r\nfive\xAC six\r\n", "P:one two three four five six"},
    };
    for (const Case& c : cases) EXPECT_EQ(blocks_of(c.text, 20), c.blocks) << c.what;

    // A paragraph's colours: the accent opened on the first line is closed on the second.
    const std::string text = "one \xAD" "two three four\r\nfive\xAC six\r\n";
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    const auto blocks = page_blocks(p, article_pages(p, text.size())[0], 20);
    ASSERT_EQ(blocks.size(), 1u);
    uint8_t colour = kMarkPlain;
    std::string shown;
    for (const TextPiece& piece : blocks[0].pieces) {
        if (piece.kind == TextPiece::Colour) colour = piece.colour;
        if (piece.kind == TextPiece::Text) shown += std::string(colour == kMarkAccent ? "*" : "") + piece.text + "|";
    }
    EXPECT_EQ(shown, "one |*two three four|* |*five| six|");

    // The width is the article's longest line of running text, not an indented or table line's;
    // lines all well short of the screen's width were not wrapped.
    const std::string words = "a line of words that runs for fifty-one glyphs, no.";
    const std::string article = "short line\r\n" + words + "\r\n      " + words + " and an indented line longer still\r\n";
    const auto* a = reinterpret_cast<const uint8_t*>(article.data());
    EXPECT_EQ(text_wrap_width(a, article_pages(a, article.size())), 51u);
    const std::string shorter = "short line\r\n" + words.substr(1) + "\r\n";
    const auto* b = reinterpret_cast<const uint8_t*>(shorter.data());
    EXPECT_EQ(text_wrap_width(b, article_pages(b, shorter.size())), 78u);
    EXPECT_EQ(text_wrap_width(a, {}), 78u);
}

// A paragraph ends where the reader's page does: page 2 starts with its own first line.
TEST(TextWords, AParagraphNeverRunsIntoTheNextPage) {
    std::string text;
    for (unsigned i = 1; i <= 19; ++i) text += "line " + std::to_string(i) + "\r\n";
    text += "a long line of running text\r\nthat goes on over the page\r\n";
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    const auto pages = article_pages(p, text.size());
    ASSERT_EQ(pages.size(), 2u);
    const auto first = page_blocks(p, pages[0], 27), second = page_blocks(p, pages[1], 27);
    ASSERT_FALSE(first.empty());
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(first.back().pieces.back().text, "a long line of running text");
    EXPECT_EQ(second[0].pieces.back().text, "that goes on over the page");
}

TEST(TextWords, TheLanguageOfAFewWords) {
    const std::pair<const char*, const char*> cases[] = {
        {"The font follows the Hungarian CWI-2 code page, so that \xC3\xA1\xC3\xA9\xC3\xAD\xC5\x91\xC5\xB1 all have their own shapes", "en"},
        {"Az \xC3\xBAjs\xC3\xA1g \xC3\xBAgy m\xC5\xB1k\xC3\xB6" "dik, mint r\xC3\xA9gen", "hu"},
        {"Minek v\xC3\xA1logatsz, ha nem k\xC3\xA9rt\xC3\xA9l zen\xC3\xA9t ?!", "hu"},
        {"K\xC3\x96SZ\xC3\x96NT\xC5\x90", "hu"},                     // a title: its letters decide
        {"A zen\xC3\xA9r\xC5\x91l", "hu"},
        {"\xC3\x81rv\xC3\xADzt\xC5\xB1r\xC5\x91 t\xC3\xBCk\xC3\xB6rf\xC3\xBAr\xC3\xB3g\xC3\xA9p", "hu"},
        {"Fractal morning (picture)", "en"},
        {"Quiet Harbour", "en"},
        {"Caf\xC3\xA9 at the harbour", "en"},                        // one accent in English words
        {"", "en"},
    };
    for (auto [words, lang] : cases) EXPECT_STREQ(text_language(words), lang) << words;

    // A block is marked apart from the text around it only where its small words say so clearly.
    struct Block {
        const char* words;
        const char* around;
        const char* mark;
    } const blocks[] = {
        {"This is the part of it that you can read.", "hu", "en"},
        {"Minek v\xC3\xA1logatsz, ha nem k\xC3\xA9rt\xC3\xA9l zen\xC3\xA9t ?!", "en", "hu"},
        {"\xC3\x81rv\xC3\xADzt\xC5\xB1r\xC5\x91 t\xC3\xBCk\xC3\xB6rf\xC3\xBAr\xC3\xB3g\xC3\xA9p", "en", ""},  // letters alone
        {"Az \xC3\xBAjs\xC3\xA1g", "en", ""},  // one small word
        {"the part of it", "en", ""},  // its own language
    };
    for (const Block& b : blocks)
        EXPECT_STREQ(block_language({{TextPiece::Colour, kMarkPlain, {}}, {TextPiece::Text, 0, b.words}}, b.around), b.mark) << b.words;
}

// The words of a screen without its frame: box lines, shading and bullets out, one space
// between words.
TEST(TextWords, AScreensWordsWithoutItsFrame) {
    const std::pair<const char*, const char*> cases[] = {
        {"\xE2\x95\x91 ..              UP--DIR              \xE2\x95\x91\xE2\x95\x91   \xE2\x95\x94\xE2\x95\x90\xE2\x95\x90 Help \xE2\x95\x90\xE2\x95\x97", ".. UP--DIR Help"},
        {"\xE2\x95\x91           \xE2\x96\xA0 Quiet Harbour        \xE2\x95\x91", "Quiet Harbour"},
        {"\xE2\x95\x9A\xE2\x95\x90\xE2\x95\x90\xE2\x95\x9D", ""},
        {"C:\\WORK>", "C:\\WORK>"},
    };
    for (auto [row, words] : cases) EXPECT_EQ(screen_words(row), words) << row;
}

// A cel is told by the words it shows in the magazine's font; else by its name.
TEST(TextWords, ACelIsToldByTheWordsItShows) {
    ProgramFile f;
    std::string error;
    ASSERT_TRUE(open_program_file(std::string(QP_BINARY_DIR) + "/issue/QP#67.EXE", f, error)) << error;
    ASSERT_NE(f.data.font, nullptr);
    // A cel of 64 x 24 in colour 9, with `text` drawn in colour 5 from x, one glyph every 8
    // pixels ('_' leaves a glyph's cell empty).
    auto cel = [&](const std::string& text, unsigned x0) {
        const unsigned w = 64, h = 24;
        std::vector<uint8_t> c(32 + 768 + w * h, 9);
        std::fill(c.begin(), c.begin() + 32 + 768, 0);
        c[0] = 0x19, c[1] = 0x91, c[2] = w, c[4] = h;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '_') continue;
            const uint8_t* g = f.data.font + static_cast<uint8_t>(text[i]) * 16;
            for (unsigned r = 0; r < 16; ++r)
                for (unsigned b = 0; b < 8; ++b)
                    if (g[r] & (0x80 >> b)) c[32 + 768 + (4 + r) * w + x0 + 8 * i + b] = 5;
        }
        return c;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> cel;
        const uint8_t* font;
        const char* words;
    } const cases[] = {
        {"a word", cel("NEW", 3), f.data.font, "NEW"},
        {"two words, a glyph's width apart", cel("AB_CD", 0), f.data.font, "AB CD"},
        {"one glyph alone is a shape", cel("A", 20), f.data.font, "picture: star 3"},
        {"box lines and blocks are shapes", cel("\xDB\xDB\xC4\xC4", 0), f.data.font, "picture: star 3"},
        {"no font", cel("NEW", 3), nullptr, "picture: star 3"},
        {"not a cel", std::vector<uint8_t>(900, 0), f.data.font, "picture: star 3"},
    };
    for (const Case& c : cases) EXPECT_EQ(cel_words(c.font, c.cel, "STAR3"), c.words) << c.what;
    EXPECT_EQ(cel_words(nullptr, {}, "MY_CEL2"), "picture: my cel 2");
}

TEST(TextLayer, JsonStringsEscapeWhatWouldEndOrBreakThem) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain", "\"plain\""},
        {"a\"b", "\"a\\\"b\""},
        {"back\\slash", "\"back\\\\slash\""},
        {std::string("\x01\n\x1f\x7f", 4), "\"\\u0001\\u000a\\u001f\\u007f\""},
        {"<b>&amp;</b>", "\"<b>&amp;</b>\""},        // markup is the page's to keep as text
        {"K\xC3\xA1r", "\"K\xC3\xA1r\""},          // UTF-8 as it is
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(json_string(in), out) << in;
}

// An article is kept as far as the reader's buffer holds it, however long its stream goes on.
TEST(TextLayer, AnArticleIsKeptToTheReadersBuffer) {
    std::string text;
    for (unsigned i = 0; text.size() < 3 * kArticleBufferSize; ++i) text += "line " + std::to_string(i) + " of a long article\r\n";
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const std::vector<uint8_t> stream = implode_buffer(bytes, text.size());
    // 65,535 bytes, as Extraction.ALongerArticleIsCutNeverOverrun finds the reader keeps.
    EXPECT_EQ(article_text(stream.data(), stream.size()), std::vector<uint8_t>(bytes, bytes + 65535));
    const std::vector<uint8_t> short_stream = implode_buffer(bytes, 1000);
    EXPECT_EQ(article_text(short_stream.data(), short_stream.size()), std::vector<uint8_t>(bytes, bytes + 1000));
}

// A small issue: a title with markup and quotes in it, a heading, an article of two pages.
class TextLayerIssue : public ::testing::Test {
protected:
    void SetUp() override {
        IssueSources s = test_issue_sources();
        auto set_title = [&](unsigned line, const std::string& title) {
            std::string padded = title;
            padded.resize(31, ' ');
            std::copy(padded.begin(), padded.end(), s.menu.begin() + line * 33);
        };
        set_title(0, "\xAB" "COVER");
        set_title(19, "The cover's last row");
        set_title(24, "Fish & <b>\"chips\"\\");
        std::string text = "\xAB" "HEADING" "\xAC\r\n";
        for (unsigned i = 2; i <= 25; ++i) text += "line " + std::to_string(i) + (i == 5 ? " \xFDUJ.CEL" : "") + "\r\n";
        for (auto& item : s.items)
            if (item.index == 24) item.data.assign(text.begin(), text.end());
        path = write_test_issue(dir, s);
        std::string error;
        ASSERT_TRUE(text_layer_open(layer, path, error)) << error;
    }
    TempDir dir;
    std::string path;
    TextLayer layer;
};

TEST_F(TextLayerIssue, AnArticlesPageInPieces) {
    ReaderView v;
    v.screen = kScreenArticle;
    v.article = 24;
    v.selected = 24;
    v.last_page = 1;
    const std::string first = text_layer_json(layer, v);
    EXPECT_EQ(first.rfind("{\"screen\":\"article\",\"item\":24,\"title\":\"Fish & <b>\\\"chips\\\"\\\\\",\"title_lang\":\"en\",\"lang\":\"en\","
                          "\"page\":0,\"last\":1,\"blocks\":["
                          "{\"kind\":\"heading\",\"pieces\":[[\"colour\",\"plain\"],[\"colour\",\"highlight\"],[\"text\",\"HEADING\"],[\"colour\",\"plain\"]]},"
                          "{\"kind\":\"paragraph\",\"pieces\":[[\"colour\",\"plain\"],[\"text\",\"line 2\"]]},",
                          0),
              0u)
        << first;
    EXPECT_NE(first.find("{\"kind\":\"line\",\"pieces\":[[\"colour\",\"plain\"],[\"text\",\"line 5 \"],[\"cel\",\"UJ\",\"picture: uj\"]]}"), std::string::npos)
        << "a cel that shows no letters is told by its name: " << first;
    EXPECT_NE(first.find("\"line 20\""), std::string::npos);
    EXPECT_EQ(first.find("\"line 21\""), std::string::npos) << "twenty lines a page";
    v.page = 1;
    const std::string second = text_layer_json(layer, v);
    EXPECT_NE(second.find("\"page\":1,\"last\":1,\"blocks\":[{\"kind\":\"paragraph\",\"pieces\":[[\"colour\",\"plain\"],[\"text\",\"line 21\"]]}"),
              std::string::npos)
        << second;
    EXPECT_NE(second.find("\"line 25\"]]}]}"), std::string::npos) << second;
    // A page past the text has no lines; another screen says only its name.
    v.page = 7;
    EXPECT_NE(text_layer_json(layer, v).find("\"blocks\":[]}"), std::string::npos);
    ReaderView title;
    title.screen = kScreenTitle;
    EXPECT_EQ(text_layer_json(layer, title), "{\"screen\":\"title\"}");
}

TEST_F(TextLayerIssue, TheContentsPageAndThePicture) {
    ReaderView v;
    v.screen = kScreenMenu;
    v.selected = 25;
    v.last_menu_page = 10;
    EXPECT_EQ(text_layer_json(layer, v),
              "{\"screen\":\"menu\",\"page\":0,\"last\":10,\"selected\":25,\"columns\":[["
              // The cover column's highlighted line heads no titles: it is text.
              "{\"item\":-1,\"heading\":false,\"title\":\"COVER\",\"lang\":\"en\"},"
              "{\"item\":-1,\"heading\":false,\"title\":\"The cover's last row\",\"lang\":\"en\"}],["
              "{\"item\":-1,\"heading\":true,\"title\":\"Contents\",\"lang\":\"en\"},"
              "{\"item\":24,\"heading\":false,\"title\":\"Fish & <b>\\\"chips\\\"\\\\\",\"lang\":\"en\"},"
              "{\"item\":25,\"heading\":false,\"title\":\"A picture\",\"lang\":\"en\"},"
              "{\"item\":33,\"heading\":false,\"title\":\"K\xC3\xA1r\xC3\xB6m \xC3\xA9s t\xC3\xB6lt\xC3\xA9s\",\"lang\":\"hu\"}]]}");
    v.menu_page = 11;  // the hidden page's titles, on the contents' last page
    EXPECT_NE(text_layer_json(layer, v).find("{\"item\":445,\"heading\":false,\"title\":\"Hidden article\",\"lang\":\"en\"}"), std::string::npos);
    ReaderView picture;
    picture.screen = kScreenPicture;
    picture.picture = 25;
    EXPECT_EQ(text_layer_json(layer, picture), "{\"screen\":\"picture\",\"item\":25,\"title\":\"A picture\",\"lang\":\"en\"}");
}

// The sample issue says the same in its own layout and in the stored one, whose pieces are
// found by their content.
TEST(TextLayer, TheSampleIssueInBothLayouts) {
    const std::string sample = std::string(QP_BINARY_DIR) + "/issue/QP#67.EXE";
    TempDir dir;
    std::vector<uint8_t> stored;
    std::string error;
    ASSERT_TRUE(write_stored_layout(file_bytes(sample), 3, stored, error)) << error;
    write_bytes(dir.file("STORED.EXE"), stored);
    ReaderView article;
    article.screen = kScreenArticle;
    article.article = 24;
    article.selected = 24;
    ReaderView menu;
    menu.screen = kScreenMenu;
    menu.selected = 24;
    menu.last_menu_page = 10;
    std::string said[2][2];
    const std::string files[] = {sample, dir.file("STORED.EXE")};
    for (unsigned f = 0; f < 2; ++f) {
        TextLayer layer;
        ASSERT_TRUE(text_layer_open(layer, files[f], error)) << error;
        EXPECT_EQ(layer.file.stored_layout, f == 1);
        said[f][0] = text_layer_json(layer, article);
        said[f][1] = text_layer_json(layer, menu);
    }
    EXPECT_NE(said[0][0].find("[\"text\",\"Quillorpost is a disk magazine: a single program that carries its own\"]"), std::string::npos)
        << said[0][0];
    EXPECT_NE(said[0][0].find("{\"kind\":\"heading\",\"pieces\":[[\"colour\",\"plain\"],[\"colour\",\"highlight\"],[\"text\",\"WELCOME ABOARD\"]"),
              std::string::npos);
    EXPECT_NE(said[0][1].find("{\"item\":24,\"heading\":false,\"title\":\"Welcome aboard\",\"lang\":\"en\"}"), std::string::npos) << said[0][1];
    ReaderView cels = article;
    cels.article = cels.selected = 46;  // the article on cels shows the cel UJ, lettered NEW
    TextLayer layer;
    ASSERT_TRUE(text_layer_open(layer, sample, error)) << error;
    EXPECT_NE(text_layer_json(layer, cels).find("[\"cel\",\"UJ\",\"NEW\"]"), std::string::npos) << text_layer_json(layer, cels);
    EXPECT_EQ(said[1][0], said[0][0]);
    EXPECT_EQ(said[1][1], said[0][1]);
}

// The sample issue's articles in Hungarian; every other article is English. Kept here, not
// read from the sources, so that the rule is held to what a reader sees: change the list with
// the articles.
const std::set<unsigned> kHungarianArticles = {104, 105, 106, 107};

TEST(TextLayer, EveryArticleOfTheSampleIsMarkedInItsLanguage) {
    TextLayer layer;
    std::string error;
    ASSERT_TRUE(text_layer_open(layer, std::string(QP_BINARY_DIR) + "/issue/QP#67.EXE", error)) << error;
    unsigned articles = 0;
    for (unsigned item = 0; item < layout::kMenuLines; ++item) {
        if (item_kind(layer.file.data, item) != layout::kKindArticle) continue;
        ++articles;
        ReaderView v;
        v.screen = kScreenArticle;
        v.article = static_cast<int>(item);
        v.selected = item;
        const std::string json = text_layer_json(layer, v);
        const std::string want = kHungarianArticles.count(item) ? "hu" : "en";
        // The article's own mark, which stands before its page number (a paragraph's stands in it).
        EXPECT_NE(json.find(",\"lang\":\"" + want + "\",\"page\":"), std::string::npos) << "article " << item << " is not marked " << want;
        EXPECT_NE(json.find("\"title_lang\":\"" + want + "\""), std::string::npos) << "the title of article " << item;
    }
    EXPECT_GT(articles, 100u);
}

// The sample's music menu, its message and the cover, in words: the frame left out, the
// choices marked and the current one named.
TEST(TextLayer, TheMusicMenuTheMessageAndTheCoverInWords) {
    TextLayer layer;
    std::string error;
    ASSERT_TRUE(text_layer_open(layer, std::string(QP_BINARY_DIR) + "/issue/QP#67.EXE", error)) << error;
    ReaderView music;
    music.screen = kScreenMusic;
    music.music_choice = 10;
    EXPECT_EQ(text_layer_json(layer, music),
              "{\"screen\":\"music\",\"current\":10,\"lines\":["
              "{\"line\":6,\"choice\":false,\"text\":\"MUSIC\",\"lang\":\"en\"},"
              "{\"line\":9,\"choice\":true,\"text\":\"Quiet Harbour\",\"lang\":\"en\"},"
              "{\"line\":10,\"choice\":true,\"text\":\"Paper Kites\",\"lang\":\"en\"},"
              "{\"line\":11,\"choice\":true,\"text\":\"--- No Music ---\",\"lang\":\"en\"}]}");
    music.music_message = true;
    EXPECT_EQ(text_layer_json(layer, music),
              "{\"screen\":\"music\",\"message\":\"Minek v\xC3\xA1logatsz, ha nem k\xC3\xA9rt\xC3\xA9l zen\xC3\xA9t ?!\",\"lang\":\"hu\"}");
    ReaderView cover;
    cover.screen = kScreenCover;
    cover.article = 24;  // the article open behind it is not told
    const std::string said = text_layer_json(layer, cover);
    EXPECT_EQ(said.rfind("{\"screen\":\"cover\",\"rows\":[\"Left File Command Options Right\",\".. UP--DIR\",", 0), 0u) << said;
    EXPECT_NE(said.find("\"GAMES SUB-DIR F1 Help F5 Copy F6 RenMov\""), std::string::npos) << said;
    EXPECT_NE(said.find("\"C:\\\\WORK>\""), std::string::npos) << said;
    EXPECT_EQ(said.find("\xE2\x95"), std::string::npos) << "no box lines";
    EXPECT_NE(said.find("],\"lang\":\"en\"}"), std::string::npos) << said;
}

// The contents' masthead is text; a highlighted line over titles is a heading.
TEST(TextLayer, TheContentsHeadingsHeadTitles) {
    TextLayer layer;
    std::string error;
    ASSERT_TRUE(text_layer_open(layer, std::string(QP_BINARY_DIR) + "/issue/QP#67.EXE", error)) << error;
    ReaderView v;
    v.screen = kScreenMenu;
    v.selected = 24;
    v.last_menu_page = 10;
    const std::string menu = text_layer_json(layer, v);
    for (const char* text : {"   QUILLORPOST #67", " In this issue", " Everything here is ours:", " Esc leaves."})
        EXPECT_NE(menu.find(std::string("{\"item\":-1,\"heading\":false,\"title\":\"") + text + "\""), std::string::npos) << text << menu;
    EXPECT_NE(menu.find("{\"item\":-1,\"heading\":true,\"title\":\"CONTENTS\""), std::string::npos) << menu;
    v.menu_page = 11;  // a heading over a cel's line and another heading, then titles
    const std::string hidden = text_layer_json(layer, v);
    EXPECT_NE(hidden.find("{\"item\":-1,\"heading\":true,\"title\":\"THE HIDDEN PAGE\""), std::string::npos) << hidden;
    EXPECT_NE(hidden.find("{\"item\":-1,\"heading\":true,\"title\":\"For those who know\""), std::string::npos) << hidden;
}

}  // namespace

namespace {

// The host reads the program's state only through the view: what it gives is the program's
// state at the call, and a copy of it, strings included.
TEST(ReaderViewCall, GivesTheStateTheHostReadsAsACopy) {
    setup_step = kSetupChipset;
    chipset_index = 7;
    current_screen = kScreenSetup;
    saves_written = 2;
    std::strcpy(last_save_name, "QP67CIKK.024");
    const ReaderView v = reader_view();
    std::strcpy(last_save_name, "QP67KEP.025");
    saves_written = 3;
    setup_step = kSetupNone;
    EXPECT_EQ(v.screen, kScreenSetup);
    EXPECT_EQ(v.setup_step, kSetupChipset);
    EXPECT_EQ(v.chipset, 7);
    EXPECT_EQ(v.saves_written, 2u);
    EXPECT_STREQ(v.last_save, "QP67CIKK.024");
    EXPECT_STREQ(v.module, "none");
    const ReaderView after = reader_view();
    EXPECT_EQ(after.saves_written, 3u);
    EXPECT_STREQ(after.last_save, "QP67KEP.025");
    EXPECT_EQ(after.setup_step, kSetupNone);
}

}  // namespace
