// An article's words in pieces, as the export and the web page's text both take them, and the
// JSON the web page builds its text from.
#include <gtest/gtest.h>

#include <algorithm>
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
#include "text/text_pages.h"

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
    EXPECT_EQ(first.rfind("{\"screen\":\"article\",\"item\":24,\"title\":\"Fish & <b>\\\"chips\\\"\\\\\",\"page\":0,\"last\":1,\"lines\":["
                          "{\"heading\":true,\"pieces\":[[\"colour\",\"plain\"],[\"colour\",\"highlight\"],[\"text\",\"HEADING\"],[\"colour\",\"plain\"]]},"
                          "{\"heading\":false,\"pieces\":[[\"colour\",\"plain\"],[\"text\",\"line 2\"]]},",
                          0),
              0u)
        << first;
    EXPECT_NE(first.find("[\"text\",\"line 5 \"],[\"cel\",\"UJ\"]"), std::string::npos) << first;
    EXPECT_NE(first.find("\"line 20\""), std::string::npos);
    EXPECT_EQ(first.find("\"line 21\""), std::string::npos) << "twenty lines a page";
    v.page = 1;
    const std::string second = text_layer_json(layer, v);
    EXPECT_NE(second.find("\"page\":1,\"last\":1,\"lines\":[{\"heading\":false,\"pieces\":[[\"colour\",\"plain\"],[\"text\",\"line 21\"]]}"),
              std::string::npos)
        << second;
    EXPECT_NE(second.find("\"line 25\"]]}]}"), std::string::npos) << second;
    // A page past the text has no lines; another screen says only its name.
    v.page = 7;
    EXPECT_NE(text_layer_json(layer, v).find("\"lines\":[]}"), std::string::npos);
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
              "{\"item\":-1,\"heading\":true,\"title\":\"COVER\"},{\"item\":-1,\"heading\":false,\"title\":\"The cover's last row\"}],["
              "{\"item\":-1,\"heading\":true,\"title\":\"Contents\"},"
              "{\"item\":24,\"heading\":false,\"title\":\"Fish & <b>\\\"chips\\\"\\\\\"},"
              "{\"item\":25,\"heading\":false,\"title\":\"A picture\"},"
              "{\"item\":33,\"heading\":false,\"title\":\"K\xC3\xA1r\xC3\xB6m \xC3\xA9s t\xC3\xB6lt\xC3\xA9s\"}]]}");
    v.menu_page = 11;  // the hidden page's titles, on the contents' last page
    EXPECT_NE(text_layer_json(layer, v).find("{\"item\":445,\"heading\":false,\"title\":\"Hidden article\"}"), std::string::npos);
    ReaderView picture;
    picture.screen = kScreenPicture;
    picture.picture = 25;
    EXPECT_EQ(text_layer_json(layer, picture), "{\"screen\":\"picture\",\"item\":25,\"title\":\"A picture\"}");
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
    EXPECT_NE(said[0][0].find("{\"heading\":true,\"pieces\":[[\"colour\",\"plain\"],[\"colour\",\"highlight\"],[\"text\",\"WELCOME ABOARD\"]"),
              std::string::npos);
    EXPECT_NE(said[0][1].find("{\"item\":24,\"heading\":false,\"title\":\"Welcome aboard\"}"), std::string::npos) << said[0][1];
    EXPECT_EQ(said[1][0], said[0][0]);
    EXPECT_EQ(said[1][1], said[0][1]);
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
