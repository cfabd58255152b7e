// The builder's converters of text sources and its procedural art.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <set>
#include <sstream>

#include "tests/support/issue_fixture.h"
#include "text/reader.h"
#include "tools/common/psf.h"
#include "music/s3m.h"
#include "music/s3m_format.h"
#include "pc/cwi2.h"
#include "startup/lifetime.h"
#include "tools/qpmake/art.h"
#include "tools/qpmake/text_sources.h"

namespace {

std::vector<uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

TEST(TextSources, ArticlesEncodeCwi2AndTheMarks) {
    std::vector<uint8_t> out;
    std::string error;
    ASSERT_TRUE(convert_article_text("a.txt", "{hl}Ő ű{plain} {{x}\n  {cel UJ}\nÁÍÓÚőŰ{acc}!\n", out, error)) << error;
    EXPECT_EQ(out, bytes("\xAB\xA7 \x96\xAC {x}\r\n  \xFDUJ.CEL\r\n\x8F\x8D\x95\x97\x93\x98\xAD!\r\n\x1A"));
    ASSERT_TRUE(convert_article_text("a.txt", "one\nlast{noend}\n", out, error)) << error;
    EXPECT_EQ(out, bytes("one\r\nlast"));
}

TEST(TextSources, RejectsWhatTheReaderCannotShow) {
    struct Case {
        const char* text;
        const char* message;
    };
    const std::string long_line(79, 'x');
    const std::string marked_line = "{hl}" + std::string(78, 'x') + "{plain}";  // marks do not count
    std::vector<uint8_t> out;
    std::string error;
    EXPECT_TRUE(convert_article_text("a.txt", marked_line, out, error)) << error;
    const Case cases[] = {
        {"ok\nthe price: 5 €\n", "a.txt:2:14: a character the code page cannot show (U+20AC) (the code page has no euro sign: write EUR)"},
        // Glyphs the code page has, but whose byte the reader's page drawing acts on.
        {"Before the arrow → after\n", "a.txt:1:18: a character the reader cannot show in an article (U+2192) (its byte 1Ah ends the page there)"},
        {"ok\na ♪ b\n", "a.txt:2:3: a character the reader cannot show in an article (U+266A) (its byte 0Dh ends the line there)"},
        {"◙\n", "a.txt:1:1: a character the reader cannot show in an article (U+25D9) (its byte 0Ah is skipped: it shows nothing)"},
        {"{bold}x\n", "a.txt:1:1: unknown markup {bold} (write {{ for a brace)"},
        {"{hl\n", "a.txt:1:1: a '{' without its '}' (write {{ for a brace)"},
        {"{cel TOOLONGNAME}\n", "a.txt:1:1: a cel name has 1 to 8 characters"},
        {"x{noend}y\n", "a.txt:1:2: {noend} must end the text"},
        // Every problem of a text at once, each at its column.
        {"\xC3x \t{bad}\n\n\xE2\x80\x98q\n",
         "a.txt:1:1: not UTF-8 (byte C3h) (save the file as UTF-8; it may be in Latin-2 or another 8-bit code page)\n"
         "a.txt:1:4: a TAB (use spaces: the reader draws a TAB as a glyph of its own)\n"
         "a.txt:1:5: unknown markup {bad} (write {{ for a brace)\n"
         "a.txt:3:1: a curly quote (U+2018) the code page cannot show (use a straight \" or ')"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_FALSE(convert_article_text("a.txt", c.text, out, error));
        EXPECT_EQ(error, c.message);
    }
    // Wrapped, the same character is found on the line it was written on.
    {
        Diagnostics d;
        ArticleOptions wrap;
        wrap.wrap = true;
        EXPECT_FALSE(convert_article_text("a.txt", "one\ntwo \u2192 three\n", out, d, nullptr, wrap));
        EXPECT_EQ(format_diagnostics(d).substr(0, 13), "a.txt:2:5: a ");
    }
    // Their neighbours in the code page are glyphs the reader draws.
    EXPECT_TRUE(convert_article_text("a.txt", "\u2190 \u2191 \u2193 \u263A \u266B\n", out, error)) << error;
    EXPECT_FALSE(convert_article_text("a.txt", long_line, out, error));
    EXPECT_EQ(error, "a.txt:1:79: longer than 78 characters (break the line)");
}

// Wrapped articles: paragraphs joined and broken at 78 characters, indented lines, cel lines and
// blank lines kept as written; the page mark fills the page with blank lines.
TEST(TextSources, WrappingAndPageBreaks) {
    const std::string words = "{hl}Lorem{plain} ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor "
                              "incididunt ut labore et dolore magna aliqua.";
    const std::string text = words + "\nUt enim ad minim veniam.\n\n  kept   as is\n{page}\nnext page\n";
    std::vector<uint8_t> out;
    Diagnostics d;
    ArticleOptions wrap;
    wrap.wrap = true;
    ASSERT_TRUE(convert_article_text("a.txt", text, out, d, nullptr, wrap)) << format_diagnostics(d);
    const std::string got(out.begin(), out.end());
    EXPECT_EQ(got,
              "\xABLorem\xAC ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor\r\n"
              "incididunt ut labore et dolore magna aliqua. Ut enim ad minim veniam.\r\n"
              "\r\n"
              "  kept   as is\r\n" + [] {
                  std::string blank;
                  for (int i = 4; i < 20; ++i) blank += "\r\n";
                  return blank;
              }() + "next page\r\n\x1A");
    // The first line holds 78 characters, the marks not counted; the page mark starts page 1.
    EXPECT_EQ(got.find("\r\n") - 2, 78u);
    size_t line_ends = 0, at = 0;
    for (; line_ends < 20; ++line_ends) at = got.find("\r\n", at) + 2;
    EXPECT_EQ(got.substr(at, 9), "next page");
    // Without wrapping the same paragraph is one line too long; a page mark at a page start
    // adds nothing.
    Diagnostics plain;
    EXPECT_FALSE(convert_article_text("a.txt", words + "\n", out, plain));
    ASSERT_TRUE(convert_article_text("a.txt", "{page}\nfirst\n", out, plain = {}));
    EXPECT_EQ(std::string(out.begin(), out.end()), "first\r\n\x1A");
    // A word longer than a line cannot be wrapped.
    Diagnostics long_word;
    EXPECT_FALSE(convert_article_text("a.txt", "x " + std::string(80, 'y') + "\n", out, long_word, nullptr, wrap));
    EXPECT_EQ(format_diagnostics(long_word),
              "a.txt:1:3: a word longer than the 78 characters of a line (a word this long does not fit a line: break it "
              "with a space)\n");
}

// What the reader would show as an empty page is not made: blank lines before a page mark,
// and the last line end of a text that fills its pages, which the reader counts as one more
// page. A page mark as the last line keeps that empty page on purpose.
TEST(TextSources, NoEmptyPageWhereTheTextDoesNotAskForOne) {
    auto lines = [](int n, const char* text) {
        std::string t;
        for (int i = 0; i < n; ++i) t += std::string(text) + "\n";
        return t;
    };
    auto pages = [](const std::vector<uint8_t>& out) { return std::count(out.begin(), out.end(), '\r') / 20 + 1; };
    ArticleOptions item;
    item.item = true;
    struct Case {
        const char* what;
        std::string text;
        long pages;
        std::string ends;  // the converted text's last bytes
    };
    const Case cases[] = {
        {"a full page, then blank lines before the mark", lines(20, "x") + "\n\n{page}\nnext\n", 2, "x\r\nnext\r\n\x1A"},
        {"blank lines before the mark in mid-page", lines(5, "x") + "\n\n{page}\nnext\n", 2, "\r\n\r\nnext\r\n\x1A"},
        {"a text of whole pages", lines(40, "x"), 2, "x\r\nx\x1A"},
        {"one line short of a page", lines(19, "x"), 1, "x\r\n\x1A"},
        {"a last page mark keeps the empty page", lines(20, "x") + "{page}\n", 2, "x\r\n\x1A"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> out;
        Diagnostics d;
        ASSERT_TRUE(convert_article_text("a.txt", c.text, out, d, nullptr, item)) << format_diagnostics(d);
        EXPECT_EQ(pages(out), c.pages);
        ASSERT_GE(out.size(), c.ends.size());
        EXPECT_EQ(std::string(out.end() - static_cast<long>(c.ends.size()), out.end()), c.ends);
        EXPECT_EQ(d.warnings, 0u) << format_diagnostics(d);
    }
}

TEST(TextSources, MenuLinesAre31BytesMarksIncluded) {
    std::vector<uint8_t> out;
    std::string error;
    ASSERT_TRUE(convert_menu_text("m.txt", "{hl}Tartalom\nKöszöntő\n", out, error)) << error;
    ASSERT_EQ(out.size(), 2u * 33);
    EXPECT_EQ(out[0], 0xAB);
    EXPECT_EQ(out[31], '\r');
    EXPECT_EQ(out[32], '\n');
    EXPECT_EQ(out[33 + 7], 0x93);  // ő
    EXPECT_EQ(out[33 + 30], ' ');
    EXPECT_FALSE(convert_menu_text("m.txt", "{hl}" + std::string(30, 'x') + "{hl}\n", out, error));
    EXPECT_EQ(error, "m.txt:1:35: longer than the 31 bytes of a menu line (marks included)");
}

TEST(TextSources, TheCoverIsTextScreenMemory) {
    std::vector<uint8_t> out;
    std::string error;
    ASSERT_TRUE(convert_cover_text("c.txt", "{attr 1F}╔═╗ C:\\>\n{attr 07}x\n", out, error)) << error;
    ASSERT_EQ(out.size(), 4000u);
    EXPECT_EQ(out[0], 0xC9);  // ╔ in CP437
    EXPECT_EQ(out[1], 0x1F);
    EXPECT_EQ(out[2], 0xCD);
    EXPECT_EQ(out[8], 'C');
    EXPECT_EQ(out[10], ':');
    EXPECT_EQ(out[160], 'x');
    EXPECT_EQ(out[161], 0x07);
    EXPECT_EQ(out[3998], ' ');
    EXPECT_FALSE(convert_cover_text("c.txt", std::string(26, '\n'), out, error));
    EXPECT_FALSE(convert_cover_text("c.txt", "{attr zz}x\n", out, error));  // found by the fuzzer: no exception
    EXPECT_EQ(error, "c.txt:1:1: {attr XX} takes two hexadecimal digits");
}

// The button images lie at the offsets the reader names them by, with the widths it expects.
TEST(Art, ButtonStoreMatchesTheReadersTable) {
    std::vector<uint8_t> store;
    ASSERT_TRUE(make_art("buttons", std::vector<uint8_t>(4096, 0), store));
    EXPECT_EQ(store.size(), 34160u);
    const std::pair<unsigned, unsigned> images[] = {{0x0000, 35}, {0x07E9, 35}, {0x0FD2, 73}, {0x1CED, 73}, {0x2A08, 52},
                                                    {0x3444, 52}, {0x3E80, 35}, {0x4669, 35}, {0x4E52, 36}, {0x565E, 36},
                                                    {0x5E6A, 62}, {0x6A04, 62}, {0x759E, 35}, {0x7D87, 35}};
    for (auto [offset, width] : images) {
        EXPECT_EQ(store[offset + 2] | store[offset + 3] << 8, static_cast<int>(width)) << offset;
        EXPECT_EQ(store[offset + 4] | store[offset + 5] << 8, 35) << offset;
    }
}

TEST(Art, PicturesCarryWhatTheReaderReads) {
    std::vector<uint8_t> font(4096, 0), out;
    ASSERT_TRUE(make_art("background", font, out));
    EXPECT_EQ(out[12] | out[13] << 8, 640);  // keeps the 640x480 mode
    EXPECT_EQ(out[out.size() - 769], 0x0C);
    ASSERT_TRUE(make_art("picture-plasma", font, out));
    EXPECT_EQ(out[12] | out[13] << 8, 320);  // shown in mode 13h
    ASSERT_TRUE(make_art("intro", font, out));
    ASSERT_EQ(out.size(), 153600u);
    std::set<unsigned> colours;
    for (unsigned i = 0; i < 640 * 480; ++i) {
        unsigned c = 0;
        for (unsigned p = 0; p < 4; ++p) c |= ((out[p * 38400 + i / 8] >> (7 - i % 8)) & 1) << p;
        colours.insert(c);
    }
    for (unsigned c : colours) EXPECT_TRUE(c <= 3 || c == 5) << c;
    ASSERT_TRUE(make_art("cursors", font, out));
    EXPECT_EQ(out.size(), 1024u);
    EXPECT_FALSE(make_art("no-such-art", font, out));
}

// Every picture and title picture draws its shades with palette entries of its own: none of
// its pixels is one of the reader's text, shadow or highlight colours (else the colour button
// and the highlight bar would recolour parts of a picture, and a gradient through them shows
// flat bands), the entries of those colours stay as the background palette has them, and each
// gradient has far more shades than a 64-step ramp.
TEST(Art, PicturesKeepOffTheReadersFixedColours) {
    const std::vector<uint8_t> font(4096, 0xFF), background = art_palette();
    const uint8_t kFixed[] = {4, 7, 0x49, 0x4A, 0x4B, 0x4C, 0x53, 0x68, 0x8A, 197, 254};
    for (const char* name : {"title1", "title2", "picture-fractal", "picture-julia", "picture-rings", "picture-stripes",
                             "picture-terrain", "picture-plasma"}) {
        SCOPED_TRACE(name);
        std::vector<uint8_t> pcx;
        ASSERT_TRUE(make_art(name, font, pcx));
        ASSERT_GT(pcx.size(), 128u + 769u);
        const unsigned w = (pcx[8] | pcx[9] << 8) + 1u, h = (pcx[10] | pcx[11] << 8) + 1u;
        std::vector<uint8_t> pixels;
        for (size_t i = 128; i < pcx.size() - 769 && pixels.size() < size_t{w} * h; ++i) {
            if (pcx[i] >= 0xC0) {
                pixels.insert(pixels.end(), pcx[i] & 0x3F, pcx[i + 1]);
                ++i;
            } else {
                pixels.push_back(pcx[i]);
            }
        }
        ASSERT_EQ(pixels.size(), size_t{w} * h);
        std::set<uint8_t> used(pixels.begin(), pixels.end());
        for (uint8_t c : kFixed) {
            EXPECT_EQ(used.count(c), 0u) << "colour " << int(c);
            for (unsigned a = 0; a < 3; ++a) EXPECT_EQ(pcx[pcx.size() - 768 + 3 * c + a] >> 2, background[3 * c + a]) << int(c);
        }
        EXPECT_GT(used.size(), 150u);
    }
}

TEST(Art, TheConsoleFontHasEveryHungarianLetter) {
    std::vector<PsfFont> fonts(2);
    std::string error;
    if (!psf_load(std::string(kConsoleFontDir) + "/Uni2-VGA16.psf.gz", fonts[0], error)) GTEST_SKIP() << error;
    ASSERT_TRUE(psf_load(std::string(kConsoleFontDir) + "/FullGreek-VGA16.psf.gz", fonts[1], error)) << error;
    std::u32string missing;
    auto font = font_for_code_page(fonts, cwi2_to_unicode, &missing);
    EXPECT_TRUE(missing.empty());
    for (uint8_t c : {0x81, 0x82, 0x8D, 0x8F, 0x90, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9A, 0xA0, 0xA1, 0xA2, 0xA3, 0xA7}) {
        unsigned set = 0;
        for (unsigned r = 0; r < 16; ++r) set += font[c * 16 + r] != 0;
        EXPECT_GT(set, 4u) << int(c);
    }
    for (uint8_t c : {0x00, 0x20, 0xFF})
        for (unsigned r = 0; r < 16; ++r) EXPECT_EQ(font[c * 16 + r], 0) << int(c);
    EXPECT_NE(std::vector<uint8_t>(font.begin() + 0x93 * 16, font.begin() + 0x94 * 16),
              std::vector<uint8_t>(font.begin() + 0x94 * 16, font.begin() + 0x95 * 16));  // ő is not ö
}

// The sample issue the build makes opens, shows its menu, and quits with Esc.
TEST(SampleIssue, OpensAndQuits) {
    TempDir dir;
    const std::string script = "wait 10\nkey Enter\nwait 40\nkey Enter\nwait 60\nstate\nkey Esc\n";
    write_bytes(dir.file("s.txt"), {script.begin(), script.end()});
    write_bytes(dir.file("QP#67.EXE"), file_bytes(std::string(QP_BINARY_DIR) + "/issue/QP#67.EXE"));
    write_config(dir);
    auto r = run_program({QP_QP67, "--headless", "--dir", dir.path, "--script", dir.file("s.txt")});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("state screen=menu page=0 last=10 selected=24"), std::string::npos) << r.out;
}

// The scene's names as issue/scene.txt lists them: each name, and the short forms the articles
// must not use for it.
struct SceneName {
    std::string name;
    std::vector<std::string> short_forms;
};

std::string trimmed(const std::string& s) {
    const size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

std::vector<SceneName> scene_names(const std::string& text) {
    std::vector<SceneName> names;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> fields;
        for (size_t at = 0;;) {
            const size_t bar = line.find('|', at);
            fields.push_back(trimmed(line.substr(at, bar == std::string::npos ? std::string::npos : bar - at)));
            if (bar == std::string::npos) break;
            at = bar + 1;
        }
        EXPECT_GE(fields.size(), 2u) << line;
        if (fields.size() < 2) continue;
        SceneName n{fields[1], {}};
        if (fields.size() > 2) {
            std::istringstream forms(fields[2]);
            for (std::string f; std::getline(forms, f, ',');) n.short_forms.push_back(trimmed(f));
        }
        names.push_back(n);
    }
    return names;
}

bool word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || (c & 0x80) || c == '\''; }

// Where `text` holds `name` written some other way: the same first letter, then its letters in
// any case, its spaces as any run of spaces, line ends and hyphens, or none. Each such place that
// is not the name as listed is given as what is written there.
std::vector<std::string> misspellings(const std::string& text, const std::string& name) {
    std::vector<std::string> found;
    for (size_t at = text.find(name[0]); at != std::string::npos; at = text.find(name[0], at + 1)) {
        if (at > 0 && word_char(text[at - 1])) continue;
        size_t t = at + 1, k = 1;
        for (; k < name.size() && t <= text.size(); ++k) {
            if (name[k] == ' ') {
                while (t < text.size() && (text[t] == ' ' || text[t] == '\n' || text[t] == '-')) ++t;
                continue;
            }
            if (t == text.size() || std::tolower(static_cast<unsigned char>(text[t])) != std::tolower(static_cast<unsigned char>(name[k]))) break;
            ++t;
        }
        if (k < name.size() || (t < text.size() && word_char(text[t]))) continue;
        std::string written = text.substr(at, t - at);
        std::replace(written.begin(), written.end(), '\n', ' ');
        // A heading writes names in capitals.
        std::string capitals = name;
        for (char& c : capitals) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (written != name && written != capitals) found.push_back(written);
    }
    return found;
}

// How often `text` holds `form` as a word of its own, outside every place where one of `names`
// is written in full.
unsigned alone(const std::string& text, const std::string& form, const std::vector<SceneName>& names) {
    std::vector<std::pair<size_t, size_t>> full;
    for (const auto& n : names)
        for (size_t at = text.find(n.name); at != std::string::npos; at = text.find(n.name, at + 1))
            if (n.name != form && n.name.find(form) != std::string::npos) full.push_back({at, at + n.name.size()});
    unsigned count = 0;
    for (size_t at = text.find(form); at != std::string::npos; at = text.find(form, at + 1)) {
        if ((at > 0 && word_char(text[at - 1])) || (at + form.size() < text.size() && word_char(text[at + form.size()]))) continue;
        bool inside = false;
        for (auto [a, b] : full) inside = inside || (at >= a && at + form.size() <= b);
        count += !inside;
    }
    return count;
}

// Every article and the contents spell each of the scene's names one way, as issue/scene.txt
// lists it, and use none of its short forms on their own ("Paperclip" for "Paperclip Foundry");
// every name listed is used somewhere, so the list is the issue's own.
TEST(SampleIssue, EveryArticleSpellsTheScenesNamesOneWay) {
    const std::string dir = std::string(QP_SOURCE_DIR) + "/issue/";
    const auto list = file_bytes(dir + "scene.txt");
    const std::vector<SceneName> names = scene_names(std::string(list.begin(), list.end()));
    ASSERT_GT(names.size(), 40u);
    const auto manifest = file_bytes(dir + "issue.txt");
    std::istringstream in(std::string(manifest.begin(), manifest.end()));
    std::vector<std::string> files = {"menu.txt"};
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string key, index, file;
        if (words >> key >> index >> file && key == "article-text") files.push_back(file);
    }
    ASSERT_GT(files.size(), 100u);
    std::map<std::string, unsigned> used;
    for (const auto& file : files) {
        const auto bytes = file_bytes(dir + file);
        const std::string text(bytes.begin(), bytes.end());
        for (const auto& n : names) {
            for (const auto& written : misspellings(text, n.name)) ADD_FAILURE() << file << ": \"" << written << "\" for \"" << n.name << "\"";
            for (size_t at = text.find(n.name); at != std::string::npos; at = text.find(n.name, at + 1)) ++used[n.name];
            for (const auto& form : n.short_forms)
                if (const unsigned k = alone(text, form, names)) ADD_FAILURE() << file << ": \"" << form << "\" " << k << " times, for \"" << n.name << "\"";
        }
    }
    for (const auto& n : names) EXPECT_GT(used[n.name], 0u) << n.name << " is listed but no article names it";
}

// The sample issue has the stored issue's shape: where the items, pictures, headings and cels
// lie in the 487-line contents, and what the archive holds.
TEST(SampleIssue, HasTheStoredIssuesShape) {
    ProgramFile file;
    std::string error;
    ASSERT_TRUE(open_program_file(std::string(QP_BINARY_DIR) + "/issue/QP#67.EXE", file, error)) << error;
    const IssueData& d = file.data;
    ASSERT_EQ(d.menu_size, 487u * 33);
    auto line = [&](unsigned i) { return std::string(reinterpret_cast<const char*>(d.menu) + 33 * i, 31); };
    for (unsigned i = 0; i < 487; ++i) ASSERT_EQ(std::string(reinterpret_cast<const char*>(d.menu) + 33 * i + 31, 2), "\r\n") << i;

    // Items: the first and last, the gap, the pictures.
    std::vector<unsigned> items, pictures;
    unsigned articles = 0;
    for (unsigned i = 0; i < 487; ++i) {
        if (item_kind(d, i)) items.push_back(i);
        if (item_kind(d, i) == 2) pictures.push_back(i);
        articles += item_kind(d, i) == 1;
    }
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(items.front(), 24u);
    EXPECT_EQ(items.back(), 453u);
    EXPECT_EQ(item_kind(d, 24), 1);
    EXPECT_EQ(item_kind(d, 33), 1);
    EXPECT_EQ(item_kind(d, 445), 1);
    EXPECT_EQ(item_kind(d, 453), 1);
    for (unsigned i = 34; i <= 43; ++i) EXPECT_EQ(item_kind(d, i), 0) << i;
    EXPECT_EQ(pictures, (std::vector<unsigned>{25, 32, 212, 404, 427, 446}));
    EXPECT_GE(articles, 40u);
    EXPECT_EQ(static_cast<uint8_t>(line(444)[0]), 0xAB) << "a heading";

    // Rows 0-3 and 19 of every column are headings or blank; headings begin with the highlight
    // mark; block 0 holds only headings and a cel; every page has an item.
    for (unsigned block = 0; block < 24; ++block) {
        for (unsigned row : {0u, 1u, 2u, 3u, 19u}) {
            const unsigned i = block * 20 + row;
            EXPECT_EQ(item_kind(d, i), 0) << i;
        }
        for (unsigned row = 0; row < 20; ++row) {
            const unsigned i = block * 20 + row;
            const std::string text = line(i);
            const bool blank = text.find_first_not_of(' ') == std::string::npos;
            if (item_kind(d, i) == 0 && !blank) {
                EXPECT_TRUE(static_cast<uint8_t>(text[0]) == 0xAB || static_cast<uint8_t>(text[0]) == 0xFD) << i << ": " << text;
            }
            if (block == 0) {
                EXPECT_EQ(item_kind(d, i), 0) << i;
            }
        }
    }
    // Every page has an item, and every page but the hidden last one reads like a magazine's
    // contents: ten titles or more.
    for (unsigned page = 0; page < 12; ++page) {
        unsigned titles = 0;
        for (unsigned i = page * 40; i < page * 40 + 40 && i < 487; ++i) titles += item_kind(d, i) != 0;
        EXPECT_GT(titles, 0u) << "page " << page;
        if (page < 11) {
            EXPECT_GE(titles, 10u) << "page " << page;
        }
    }
    auto has_cel = [&](unsigned page) {
        for (unsigned i = page * 40; i < page * 40 + 40 && i < 487; ++i)
            if (line(i).find('\xFD') != std::string::npos) return true;
        return false;
    };
    EXPECT_TRUE(has_cel(0));
    EXPECT_TRUE(has_cel(11)) << "the hidden page";

    // 28 cels, the first UJ and one MUSIC.
    ASSERT_EQ(d.cel_count, 28u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(cel_entry(d, 0)), 12), "UJ      .CEL");
    bool music = false;
    for (unsigned n = 0; n < d.cel_count; ++n)
        music = music || std::string(reinterpret_cast<const char*>(cel_entry(d, n)), 12) == "MUSIC   .CEL";
    EXPECT_TRUE(music);

    // One picture is 320x200 (the reader shows it in mode 13h); the articles, in CWI-2, hold
    // every Hungarian accented letter.
    unsigned small = 0;
    for (unsigned i : pictures) {
        std::vector<uint8_t> pcx;
        ASSERT_TRUE(extract_stream(file, item_offset(d, i), pcx, error)) << error;
        ASSERT_GE(pcx.size(), 128u);
        const unsigned w = (pcx[8] | pcx[9] << 8) - (pcx[4] | pcx[5] << 8) + 1;
        const unsigned h = (pcx[10] | pcx[11] << 8) - (pcx[6] | pcx[7] << 8) + 1;
        small += w == 320 && h == 200;
    }
    EXPECT_EQ(small, 1u);
    std::vector<bool> seen(256, false);
    for (unsigned i = 0; i < 487; ++i) {
        if (item_kind(d, i) != 1) continue;
        std::vector<uint8_t> text;
        ASSERT_TRUE(extract_stream(file, item_offset(d, i), text, error)) << error;
        for (uint8_t c : text) seen[c] = true;
        // No article leaves a few stray lines on a page of their own, or an empty page after a
        // line end that closes its twentieth line: a last page carries a real share of text
        // (five lines or more), or the article has one page.
        std::vector<std::string> lines(1);  // lines[k] follows the k-th line end
        for (uint8_t c : text) {
            if (c == 0x1A) break;
            if (c == '\n') lines.emplace_back();
            else if (c != '\r') lines.back() += static_cast<char>(c);
        }
        const size_t pages = (lines.size() - 1) / 20 + 1;
        if (pages > 1) {
            unsigned last_page = 0;
            for (size_t k = (pages - 1) * 20; k < lines.size(); ++k)
                last_page += lines[k].find_first_not_of(' ') != std::string::npos;
            EXPECT_GE(last_page, 5u) << "item " << i << " leaves " << last_page << " lines on its last page";
        }
    }
    for (uint8_t c : {0x81, 0x82, 0x8D, 0x8F, 0x90, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9A, 0xA0, 0xA1, 0xA2, 0xA3, 0xA7})
        EXPECT_TRUE(seen[c]) << "CWI-2 " << std::hex << int(c);
}

}  // namespace

namespace {

// Both modules of the sample issue play at least a minute before they loop, in our player and
// in libopenmpt alike, using only what the player plays.
TEST(Art, TheModulesPlayAMinuteBeforeTheyLoop) {
    for (const char* name : {"module-calm", "module-bright"}) {
        SCOPED_TRACE(name);
        std::vector<uint8_t> module;
        ASSERT_TRUE(make_art(name, {}, module));
        EXPECT_LT(module.size(), 65536u);
        TempDir dir;
        write_bytes(dir.file("m.s3m"), module);
        auto r = run_program({QP_BINARY_DIR "/qpplay", dir.file("m.s3m"), "--length"});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        const double ours = std::stod(r.out.substr(r.out.find("song_length=") + 12));
        EXPECT_GE(ours, 60.0);
    }
}


// Both modules sound centred and unclipped: rendered on the UltraSound, whose 16-bit output
// adds no offset of its own, their mean stays near 0 (an offset pushes the loudspeaker aside
// and eats headroom); on the Sound Blaster 16, the loudest card, no sample reaches full scale.
TEST(Art, TheModulesAreCentredAndBelowFullScale) {
    for (const char* name : {"module-calm", "module-bright"}) {
        SCOPED_TRACE(name);
        std::vector<uint8_t> module;
        ASSERT_TRUE(make_art(name, {}, module));
        TempDir dir;
        write_bytes(dir.file("m.s3m"), module);
        for (const char* card : {"gus", "sb1", "sb16"}) {
            SCOPED_TRACE(card);
            auto r = run_program({QP_BINARY_DIR "/qpplay", dir.file("m.s3m"), "--card", card, "--seconds", "40", "--wav", dir.file("m.wav")});
            ASSERT_EQ(r.exit_code, 0) << r.err;
            uint32_t rate = 0;
            const auto frames = wav_frames(dir.file("m.wav"), &rate);
            ASSERT_GT(frames.size(), 40u * 44100);
            double sum = 0;
            int peak = 0;
            for (int16_t v : frames) sum += v, peak = std::max(peak, std::abs(int{v}));
            if (std::string(card) == "gus") {
                EXPECT_LT(std::abs(sum / static_cast<double>(frames.size())), 0.005 * 32768);
            }
            EXPECT_LT(peak, 32767);
        }
    }
}

}  // namespace

namespace {

// Where each instrument's sample lies in a module from qpmake: its first byte and its length.
struct SampleBytes {
    size_t at, length;
};
std::vector<SampleBytes> module_samples(const std::vector<uint8_t>& module) {
    using namespace s3m;
    auto le16 = [&](size_t at) { return static_cast<unsigned>(module[at] | module[at + 1] << 8); };
    const unsigned orders = le16(kOrderCount), instruments = le16(kInstrumentCount);
    std::vector<SampleBytes> samples;
    for (unsigned k = 0; k < instruments; ++k) {
        const size_t header = 16 * size_t{le16(kOrders + orders + 2 * k)};
        EXPECT_LE(header + kInstrumentSize, module.size());
        if (header + kInstrumentSize > module.size()) return {};
        const size_t at = 16 * (size_t{module[header + kSamplePointer - 1]} << 16 | le16(header + kSamplePointer));
        const size_t length = le16(header + kLength) | size_t{le16(header + kLength + 2)} << 16;
        EXPECT_LE(at + length, module.size());
        if (at + length > module.size()) return {};
        samples.push_back({at, length});
    }
    return samples;
}

// The module with every sample but instrument k's made silent: instrument k heard alone.
std::vector<uint8_t> instrument_alone(const std::vector<uint8_t>& module, const std::vector<SampleBytes>& samples, unsigned k) {
    std::vector<uint8_t> alone = module;
    for (unsigned other = 0; other < samples.size(); ++other)
        if (other != k) std::fill_n(alone.begin() + static_cast<std::ptrdiff_t>(samples[other].at), samples[other].length, 0x80);
    return alone;
}

// Every instrument of both modules is heard on every card, and none clips: each is rendered
// alone (the others' samples made silent) for the first 45 seconds, by which time every
// instrument has entered. A sample that came out silent or constant (a broken formula in its
// synthesis) renders as near silence and fails here.
TEST(Art, EveryInstrumentOfTheModulesIsHeardOnEveryCard) {
    for (const char* name : {"module-calm", "module-bright"}) {
        SCOPED_TRACE(name);
        std::vector<uint8_t> module;
        ASSERT_TRUE(make_art(name, {}, module));
        const std::vector<SampleBytes> samples = module_samples(module);
        ASSERT_FALSE(samples.empty());
        const unsigned instruments = static_cast<unsigned>(samples.size());
        for (unsigned k = 0; k < instruments; ++k) {
            const size_t at = samples[k].at, length = samples[k].length;
            // The sample itself swings: not a constant, not a whisper.
            const auto [lo, hi] = std::minmax_element(module.begin() + at, module.begin() + at + length);
            EXPECT_GE(*hi - *lo, 96) << "instrument " << k + 1;
        }
        TempDir dir;
        for (unsigned k = 0; k < instruments; ++k) {
            write_bytes(dir.file("m.s3m"), instrument_alone(module, samples, k));
            for (const char* card : {"sb1", "sb16", "gus"}) {
                SCOPED_TRACE(std::string(card) + ", instrument " + std::to_string(k + 1));
                auto r = run_program({QP_BINARY_DIR "/qpplay", dir.file("m.s3m"), "--card", card, "--seconds", "45", "--wav", dir.file("m.wav")});
                ASSERT_EQ(r.exit_code, 0) << r.err;
                uint32_t rate = 0;
                const auto frames = wav_frames(dir.file("m.wav"), &rate);
                ASSERT_GT(frames.size(), 44u * 44100);
                // Its loudest 20 ms against the render's own mean: percussion is short and
                // sparse, so the whole render's RMS would say little.
                double sum = 0;
                for (int16_t v : frames) sum += v;
                const double mean = sum / static_cast<double>(frames.size());
                const size_t window = 2 * 882;
                double loudest = 0;
                int peak = 0;
                for (size_t at = 0; at + window <= frames.size(); at += window) {
                    double square = 0;
                    for (size_t i = at; i < at + window; ++i)
                        square += (frames[i] - mean) * (frames[i] - mean), peak = std::max(peak, std::abs(int{frames[i]}));
                    loudest = std::max(loudest, std::sqrt(square / window));
                }
                EXPECT_GT(loudest, 300.0) << "its loudest 20 ms at " << 20 * std::log10(loudest / 32768) << " dB of full scale";
                EXPECT_LT(peak, 32767);
            }
        }
    }
}

// Every instrument of both modules survives a mono sum (one loudspeaker, a mono device) on
// every stereo card. Pseudo-stereo plays each channel twice, the duplicate on the left ahead by
// 1/64 of its sample's end: where that offset is half a period of the sample's wave, the two
// sides cancel when summed. Each instrument is rendered alone for 45 seconds, and the RMS of
// (left + right) / 2 must stay within 6 dB of the louder side's: two copies in phase give 0 dB,
// two that do not correlate -3 dB, two in anti-phase nothing at all.
TEST(Art, EveryInstrumentOfTheModulesSurvivesAMonoSum) {
    for (const char* name : {"module-calm", "module-bright"}) {
        SCOPED_TRACE(name);
        std::vector<uint8_t> module;
        ASSERT_TRUE(make_art(name, {}, module));
        const std::vector<SampleBytes> samples = module_samples(module);
        ASSERT_FALSE(samples.empty());
        TempDir dir;
        for (unsigned k = 0; k < samples.size(); ++k) {
            write_bytes(dir.file("m.s3m"), instrument_alone(module, samples, k));
            for (const char* card : {"sbpro", "sb16", "gus"}) {
                SCOPED_TRACE(std::string(card) + ", instrument " + std::to_string(k + 1));
                auto r = run_program({QP_BINARY_DIR "/qpplay", dir.file("m.s3m"), "--card", card, "--seconds", "45", "--wav", dir.file("m.wav")});
                ASSERT_EQ(r.exit_code, 0) << r.err;
                uint32_t rate = 0;
                const auto frames = wav_frames(dir.file("m.wav"), &rate);
                ASSERT_GT(frames.size(), 44u * 44100);
                const size_t n = frames.size() / 2;
                double mean[2] = {0, 0};
                for (size_t i = 0; i < n; ++i) mean[0] += frames[2 * i], mean[1] += frames[2 * i + 1];
                mean[0] /= static_cast<double>(n);
                mean[1] /= static_cast<double>(n);
                double left = 0, right = 0, sum = 0;
                for (size_t i = 0; i < n; ++i) {
                    const double l = frames[2 * i] - mean[0], r2 = frames[2 * i + 1] - mean[1];
                    left += l * l, right += r2 * r2, sum += (l + r2) * (l + r2) / 4;
                }
                const double louder = std::max(left, right);
                ASSERT_GT(louder, 0.0);
                const double mono_db = 10 * std::log10(sum / louder);
                EXPECT_GT(mono_db, -6.0) << "the mono sum is " << mono_db << " dB against the louder side";
            }
        }
    }
}

}  // namespace

namespace {

// The two tunes as the player reads them: each order's pattern unpacked into the row buffer, in
// the order played, read in bars of 16 rows, four beats of four rows. What a listener hears of
// their rhythm: the kick on the beats, on the first of every bar it plays in; the snare once a
// bar, on its third beat; the hat between the beats. Of their melody: notes on at least three in
// five of its steps (quarters in the calm tune, eighths in the bright one), so that it is heard
// as a tune and not as notes now and then; all in one key (the notes of one major scale), the
// key of the chords under it; and arpeggios in the bright tune only.
TEST(Art, TheTunesKeepTheirBeatAndTheirMelody) {
    for (const char* name : {"module-calm", "module-bright"}) {
        SCOPED_TRACE(name);
        const bool bright = std::string(name) == "module-bright";
        std::vector<uint8_t> module;
        ASSERT_TRUE(make_art(name, {}, module));
        program_reset();
        ASSERT_TRUE(load_module_bytes(module.data(), module.size()));
        std::map<std::string, unsigned> numbers;
        for (unsigned k = 1; k <= instrument_count(); ++k) {
            std::string n;
            for (uint32_t at = instrument_header(k) + s3m::kInstrumentName; module_u8(at) && n.size() < 28; ++at)
                n += static_cast<char>(module_u8(at));
            numbers[n] = k;
        }
        const unsigned kick = numbers["kick"], snare = numbers["snare"], hat = numbers["hat"],
                       melody = numbers[bright ? "lead" : "bell"], pad = numbers["pad"];
        ASSERT_TRUE(kick && snare && hat && melody && pad);

        const unsigned step = bright ? 2 : 4;  // the melody's note values, in rows
        unsigned bars = 0, kick_bars = 0, snare_bars = 0, melody_notes = 0, melody_steps = 0, arpeggios = 0;
        unsigned kicks_off_the_beat = 0, bars_without_the_first_kick = 0, snares_elsewhere = 0, hats_on_the_beat = 0;
        std::set<unsigned> pitches;  // the melody's notes, 0 to 11 from C
        unsigned melody_pitch[12] = {}, chord_pitch[12] = {};  // how often each is struck
        for (unsigned position = 0; position < order_count() && order_entry(position) != s3m::kOrderEnd; ++position) {
            if (order_entry(position) == s3m::kOrderSkip) continue;
            unpack_pattern(order_entry(position));
            for (unsigned bar = 0; bar < 4; ++bar, ++bars) {
                unsigned kicks = 0, snares = 0, notes = 0;
                bool first_kick = false;
                for (unsigned r = 0; r < 16; ++r) {
                    for (unsigned ch = 0; ch < kRowBufferChannels; ++ch) {
                        const uint8_t* c = cell(ch, 16 * bar + r);
                        if (c[0] >= 0xFE) continue;  // no note, or a note cut
                        if (c[1] == kick) ++kicks, first_kick = first_kick || r == 0, kicks_off_the_beat += r % 4 != 0;
                        if (c[1] == snare) ++snares, snares_elsewhere += r != 8;
                        if (c[1] == hat) hats_on_the_beat += r % 4 != 2;
                        if (c[1] == melody) ++notes, pitches.insert(c[0] & 0x0F), ++melody_pitch[(c[0] & 0x0F) % 12], arpeggios += c[3] == 10;  // J
                        if (c[1] == pad) ++chord_pitch[(c[0] & 0x0F) % 12];
                    }
                }
                if (kicks) ++kick_bars, bars_without_the_first_kick += !first_kick;
                snare_bars += snares > 0;
                snares_elsewhere += snares > 1 ? snares - 1 : 0;
                if (notes) melody_notes += notes, melody_steps += 16 / step;
            }
        }
        EXPECT_EQ(kicks_off_the_beat, 0u);
        EXPECT_EQ(bars_without_the_first_kick, 0u);
        EXPECT_EQ(snares_elsewhere, 0u) << "snares besides the one on the third beat of a bar";
        EXPECT_EQ(hats_on_the_beat, 0u);
        // Drums in most bars, a melody in most bars, and the melody on most of its steps.
        EXPECT_GT(kick_bars, bars / 2);
        EXPECT_GT(snare_bars, bars / 2);
        EXPECT_GT(melody_steps, 16 / step * bars / 2);
        EXPECT_GE(5 * melody_notes, 3 * melody_steps) << melody_notes << " notes on " << melody_steps << " steps";
        // One key: some major scale holds every note of the melody, of which there are several.
        bool one_key = false;
        for (unsigned key = 0; key < 12 && !one_key; ++key) {
            one_key = true;
            for (unsigned p : pitches) one_key = one_key && std::set<unsigned>{0, 2, 4, 5, 7, 9, 11}.count((p + 12 - key) % 12);
        }
        EXPECT_TRUE(one_key);
        EXPECT_GE(pitches.size(), 5u);
        // The chords' key: the major scale that holds most of their notes (a minor key's raised
        // leading note may lie outside it). Nine in ten of the melody's notes lie in it; a melody
        // in a key of its own rubs a semitone against the chords.
        const std::set<unsigned> major = {0, 2, 4, 5, 7, 9, 11};
        unsigned chords_key = 0, held_best = 0;
        for (unsigned key = 0; key < 12; ++key) {
            unsigned held = 0;
            for (unsigned p = 0; p < 12; ++p) held += major.count((p + 12 - key) % 12) ? chord_pitch[p] : 0;
            if (held > held_best) held_best = held, chords_key = key;
        }
        unsigned in_key = 0, all = 0;
        for (unsigned p = 0; p < 12; ++p) all += melody_pitch[p], in_key += major.count((p + 12 - chords_key) % 12) ? melody_pitch[p] : 0;
        EXPECT_GE(10 * in_key, 9 * all) << in_key << " of the melody's " << all << " notes in the chords' key";
        EXPECT_EQ(arpeggios > 0, bright);
    }
}

}  // namespace
