// The reader as a user drives it: scripted headless runs over a test issue, checked through
// the state lines they print, the files they save and their exit codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>

#include "tests/support/corpus.h"
#include "data/issue_data.h"
#include "display/draw.h"
#include "host/script.h"
#include "pc/state.h"
#include "startup/main_line.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/png_read.h"

namespace {

const std::string kQp67 = QP_QP67;


// The fourteen button images at the offsets the reader names them by.
std::vector<uint8_t> button_store() {
    std::vector<uint8_t> store;
    unsigned i = 0;
    for (unsigned b : layout::kButtonStoreOrder) {
        const unsigned w = layout::kButtonLooks[b].width, h = layout::kButtonHeight;
        for (unsigned look = 0; look < 2; ++look, ++i) {
            auto image = make_cel(w, h, std::vector<uint8_t>(w * h, static_cast<uint8_t>(100 + i)));
            store.insert(store.end(), image.begin(), image.end());
        }
    }
    return store;
}

IssueSources reader_issue() {
    IssueSources s;
    std::map<unsigned, std::string> titles = {
        {20, "\xAB" "Contents"}, {24, "Welcome"}, {25, "A picture"}, {26, "Second"}, {33, "Long read"},
        {44, "Page two, left"}, {55, "Page two, row 15"}, {70, "Page two, right"}, {85, "Page three"}, {445, "Hidden"}};
    for (unsigned i = 0; i < 487; ++i) {
        auto line = menu_line(titles.count(i) ? titles[i] : "");
        s.menu.insert(s.menu.end(), line.begin(), line.end());
    }
    s.items.push_back({24, 1, numbered_article(5)});
    s.items.push_back({25, 2, make_pcx(640, 480, sample_pixels(640, 480, 25), std::vector<uint8_t>(768, 60))});
    s.items.push_back({26, 1, numbered_article(20)});   // two pages, the second empty
    s.items.push_back({33, 1, numbered_article(45)});   // three pages
    s.items.push_back({44, 1, numbered_article(1)});
    s.items.push_back({55, 1, numbered_article(1)});
    s.items.push_back({70, 1, numbered_article(1)});
    s.items.push_back({85, 1, numbered_article(1)});
    s.items.push_back({445, 1, numbered_article(1)});
    std::vector<uint8_t> background(640 * 480);
    for (size_t i = 0; i < background.size(); ++i) background[i] = static_cast<uint8_t>(20 + i % 7);
    std::vector<uint8_t> palette(768);  // every colour of the screens its own
    for (unsigned i = 0; i < 768; ++i) palette[i] = static_cast<uint8_t>(i * 5);
    s.background = make_pcx(640, 480, background, palette);
    s.font.assign(4096, 0x18);
    s.buttons = button_store();
    s.cursors.assign(1024, 0);
    for (unsigned shape = 0; shape < 4; ++shape)
        for (unsigned i = 0; i < 16; ++i) s.cursors[shape * 256 + i * 17] = static_cast<uint8_t>(200 + shape);
    std::vector<uint8_t> cover(4000);
    for (unsigned i = 0; i < 2000; ++i) {
        cover[2 * i] = "C:\\> "[i % 5];
        cover[2 * i + 1] = 0x17;
    }
    s.cover = cover;
    return s;
}

class Reader : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        shared = new TempDir;
        sources = new IssueSources(reader_issue());
        program = file_bytes(write_test_issue(*shared, *sources));
    }
    static void TearDownTestSuite() {
        delete shared;
        delete sources;
    }
    void SetUp() override {
        write_bytes(dir.file("QP#67.EXE"), program);
        write_config(dir);
    }
    // Runs the reader past its title pictures, then `script`, with two retraces after every key
    // and click (the menu discards keys typed ahead of a pass); returns the state lines.
    std::vector<std::string> run(const std::string& script, int expect_exit = 0, std::vector<std::string> extra = {}) {
        std::string full = "wait 5\nkey Enter\nwait 40\nkey Enter\nwait 40\n";
        std::istringstream lines_in(script);
        for (std::string line; std::getline(lines_in, line);) {
            full += line + "\n";
            if (line.rfind("key ", 0) == 0 || line.rfind("click ", 0) == 0) full += "wait 2\n";
        }
        write_bytes(dir.file("s.txt"), {full.begin(), full.end()});
        std::vector<std::string> argv = {kQp67, "--headless", "--dir", dir.path, "--script", dir.file("s.txt")};
        argv.insert(argv.end(), extra.begin(), extra.end());
        result = run_program(argv, dir.path);
        EXPECT_EQ(result.exit_code, expect_exit) << result.err;
        std::vector<std::string> lines;
        std::istringstream in(result.out);
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("state ", 0) == 0) lines.push_back(line);
        }
        return lines;
    }
    static std::string field(const std::string& state, const std::string& name) {
        size_t at = state.find(" " + name + "=");
        if (at == std::string::npos) return "?";
        at += name.size() + 2;
        return state.substr(at, state.find(' ', at) - at);
    }
    static inline TempDir* shared = nullptr;
    static inline IssueSources* sources = nullptr;
    static inline std::vector<uint8_t> program;
    TempDir dir;
    CommandResult result;
};

TEST_F(Reader, StartsOnTheFirstSelectableItem) {
    auto s = run("state\nkey Esc\n");
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0], "state screen=menu page=0 last=10 selected=24 colour=4 savemode=0 article=-1 music=0 module=none");
}

// The menu's keys, each from a known selection, as a table of script and expected field.
TEST_F(Reader, MenuKeys) {
    struct Case {
        const char* keys;
        const char* page;
        const char* selected;
    };
    const Case cases[] = {
        {"key Down\n", "0", "25"},
        {"key Down\nkey Down\nkey Down\n", "0", "33"},
        {"key Down\nkey Down\nkey Down\nkey Down\n", "0", "33"},  // the column's last: nothing
        {"key Down\nkey Up\n", "0", "24"},
        {"key PgDn\n", "0", "33"},
        {"key PgDn\nkey PgUp\n", "0", "24"},
        {"key Right\n", "1", "44"},    // the right column's line on page 0 has no right neighbour
        {"key Right\nkey Left\n", "0", "24"},  // back across to the previous page's right column
        {"key Right\nkey Right\n", "1", "70"},
        {"key End\n", "10", "400"},    // a page without items keeps the bar on its first line
        {"key End\nkey Home\n", "0", "24"},
        {"key Left\n", "0", "24"},     // nothing to the left on the first page
        // Row 15 of page 0's right column holds nothing: the first selectable line of page 0.
        {"key Right\nkey Down\nkey Left\n", "0", "24"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        auto s = run(std::string(c.keys) + "wait 2\nstate\nkey Esc\n");
        ASSERT_EQ(s.size(), 1u);
        EXPECT_EQ(field(s[0], "page"), c.page);
        EXPECT_EQ(field(s[0], "selected"), c.selected);
    }
}

TEST_F(Reader, ArticlesOpenAndTurnPages) {
    auto s = run("key PgDn\nkey Enter\nwait 2\nstate\n"
                 "key Right\nwait 2\nstate\n"
                 "key End\nwait 2\nstate\n"
                 "key Right\nwait 2\nstate\n"   // the last page: nothing
                 "key Home\nwait 2\nstate\n"
                 "key Esc\nwait 2\nstate\nkey Esc\n");
    ASSERT_EQ(s.size(), 6u);
    EXPECT_EQ(field(s[0], "screen"), "article");
    EXPECT_EQ(field(s[0], "article"), "33");
    EXPECT_EQ(field(s[0], "page"), "0");
    EXPECT_EQ(field(s[0], "last"), "2");
    EXPECT_EQ(field(s[1], "page"), "1");
    EXPECT_EQ(field(s[2], "page"), "2");
    EXPECT_EQ(field(s[3], "page"), "2");
    EXPECT_EQ(field(s[4], "page"), "0");
    EXPECT_EQ(field(s[5], "screen"), "menu");
    EXPECT_EQ(field(s[5], "article"), "-1");
    EXPECT_EQ(field(s[5], "selected"), "33");
}

TEST_F(Reader, ExactlyTwentyLinesMakeTwoPages) {
    auto s = run("key Down\nkey Down\nkey Enter\nwait 2\nstate\nkey Esc\nwait 2\nkey Esc\n");
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(field(s[0], "article"), "26");
    EXPECT_EQ(field(s[0], "last"), "1");
}

// Clicks: items, page-turn strips, buttons, the viewer's right click; x and y in screen pixels.
TEST_F(Reader, MouseClicks) {
    struct Case {
        const char* clicks;
        const char* screen;
        const char* page;
        const char* selected;
    };
    const Case cases[] = {
        {"click left 400 312\n", "article", "0", "33"},        // row 13 of the right column
        {"click left 630 200\n", "menu", "1", "44"},           // right strip
        {"click right 630 200\n", "menu", "10", "400"},        // right strip, right button: last page
        {"click left 630 200\nwait 2\nclick left 5 200\n", "menu", "0", "24"},  // left strip back
        {"click left 150 440\n", "menu", "1", "44"},           // next button
        {"click right 150 440\nwait 2\nclick right 80 440\n", "menu", "0", "24"},  // previous, right: first page
        {"click left 62 440\n", "menu", "0", "24"},            // x = 62 is not the previous button
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.clicks);
        auto s = run(std::string(c.clicks) + "wait 3\nstate\nkey Esc\nwait 2\nkey Esc\n");
        ASSERT_EQ(s.size(), 1u);
        EXPECT_EQ(field(s[0], "screen"), c.screen);
        EXPECT_EQ(field(s[0], "page"), c.page);
        EXPECT_EQ(field(s[0], "selected"), c.selected);
    }
}

TEST_F(Reader, ColourButtonCyclesTheTextColour) {
    std::string clicks;
    for (int i = 0; i < 4; ++i) clicks += "click left 520 440\nwait 2\nstate\n";
    auto s = run(clicks + "key Esc\n");
    ASSERT_EQ(s.size(), 4u);
    EXPECT_EQ(field(s[0], "colour"), "104");  // 68h
    EXPECT_EQ(field(s[1], "colour"), "138");  // 8Ah
    EXPECT_EQ(field(s[2], "colour"), "75");   // 4Bh
    EXPECT_EQ(field(s[3], "colour"), "4");
}

TEST_F(Reader, SaveModeSavesTheItemClicked) {
    // Save button, then the article on row 4 of the right column and the picture on row 5.
    auto s = run("click left 360 440\nwait 2\nstate\n"
                 "click left 400 165\nwait 2\nclick left 400 181\nwait 2\nclick left 400 410\nwait 2\n"
                 "click left 360 440\nwait 2\nstate\nkey Esc\n");
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(field(s[0], "savemode"), "1");
    EXPECT_EQ(field(s[1], "savemode"), "0");
    EXPECT_TRUE(file_bytes(dir.file("QP67CIKK.024")) == sources->items[0].data);
    EXPECT_TRUE(file_bytes(dir.file("QPPIC025.PCX")) == sources->items[1].data);
}

TEST_F(Reader, PictureAndCoverScreensComeBack) {
    auto s = run("key Down\nkey Enter\nwait 5\nstate\nkey Space\nwait 40\nstate\n"
                 "key F10\nwait 2\nstate\nkey Esc\nwait 2\nstate\nkey Esc\n");
    ASSERT_EQ(s.size(), 4u);
    EXPECT_EQ(field(s[0], "screen"), "picture");
    EXPECT_EQ(field(s[1], "screen"), "menu");
    EXPECT_EQ(field(s[1], "selected"), "25");
    EXPECT_EQ(field(s[2], "screen"), "cover");
    EXPECT_EQ(field(s[3], "screen"), "menu");  // the Esc only ended the cover
}

TEST_F(Reader, CoverFromTheViewerKeepsThePage) {
    auto s = run("key PgDn\nkey Enter\nkey Right\nwait 2\nkey F10\nwait 2\nstate\nkey Enter\nwait 2\nstate\nkey Esc\nwait 2\nkey Esc\n");
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(field(s[0], "screen"), "cover");
    EXPECT_EQ(field(s[1], "screen"), "article");
    EXPECT_EQ(field(s[1], "page"), "1");
}

TEST_F(Reader, TheHiddenPageNeedsTheUnlockValue) {
    write_bytes(dir.file("QP#67.CFG"), {1, 0, 0x02, 0x4F, 0x67});
    auto s = run("key End\nwait 2\nstate\nkey Esc\n");
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(field(s[0], "last"), "11");
    EXPECT_EQ(field(s[0], "page"), "11");
    EXPECT_EQ(field(s[0], "selected"), "445");
}

// The whole reader in this process, so that the machine can be looked at after the quit.
TEST_F(Reader, QuittingFromTheViewerEndsInTextModeWithTheMemoryFreed) {
    std::string error;
    ASSERT_TRUE(start_machine_with_issue(dir, *sources, MachineOptions{}, error)) << error;
    static ScriptRunner script;
    script = ScriptRunner{};
    ASSERT_TRUE(parse_script("wait 5\nkey Enter\nwait 40\nkey Enter\nwait 40\nkey Enter\nwait 3\nclick left 450 440\n",
                             script.commands, error)) << error;
    HostInterface host{[](void*, bool for_input) {
                           if (!script_step(script, for_input)) throw ProcessEnded{3};
                       },
                       nullptr};
    pc_set_host(&host);
    MzInfo mz{};
    ASSERT_EQ(mz_parse(program.data(), program.size(), program.size(), &mz), nullptr);
    int code = -1;
    try {
        program_entry(kLoadSegment, mz.load_image_size);
    } catch (const ProcessEnded& end) {
        code = end.code;
    }
    EXPECT_EQ(code, 0);
    EXPECT_EQ(pc_video_mode(), 3);
    EXPECT_EQ(pc_xms_blocks_in_use(), 0u);
    pc_shutdown();
}

// Two runs of the reader in this process, one machine after the other, with the same input:
// the colour button, the highlight bar moved, the music menu opened and left. The second run
// starts as a fresh load does (text colour, selection, the bars' saved pixels placed in its own
// machine), so both leave the same picture on the screen.
TEST_F(Reader, ASecondMachineInTheSameProcessStartsAsTheFirstDid) {
    MzInfo mz{};
    ASSERT_EQ(mz_parse(program.data(), program.size(), program.size(), &mz), nullptr);
    auto run_once = [&](std::vector<uint8_t>& frame) {
        std::string error;
        ASSERT_TRUE(start_machine_with_issue(dir, *sources, MachineOptions{}, error)) << error;
        static ScriptRunner script;
        script = ScriptRunner{};
        ASSERT_TRUE(parse_script("wait 5\nkey Enter\nwait 40\nkey Enter\nwait 40\nclick left 530 440\nwait 3\n"
                                 "key Down\nwait 3\nclick left 290 440\nwait 5\nkey Esc\nwait 5\n",
                                 script.commands, error)) << error;
        HostInterface host{[](void*, bool for_input) {
                               if (!script_step(script, for_input)) throw ProcessEnded{3};
                           },
                           nullptr};
        pc_set_host(&host);
        int code = -1;
        try {
            program_entry(kLoadSegment, mz.load_image_size);
        } catch (const ProcessEnded& end) {
            code = end.code;
        }
        EXPECT_EQ(code, 3) << "the script ran out in the menu";
        frame.assign(pc_vga().memory, pc_vga().memory + 640 * 480);
        pc_set_host(nullptr);
    };
    std::vector<uint8_t> first, second;
    run_once(first);
    pc_shutdown();
    run_once(second);
    pc_shutdown();
    ASSERT_EQ(first.size(), second.size());
    EXPECT_TRUE(first == second) << "the second run's screen differs from the first's";
    EXPECT_NE(std::count(first.begin(), first.end(), kTextColours[1]), 0) << "the colour button was pressed";
}

}  // namespace

namespace {

// The viewer's keys and clicks on the three-page article at item 33, from its first page.
TEST_F(Reader, ViewerKeysAndClicks) {
    struct Case {
        const char* actions;
        const char* screen;
        const char* page;
    };
    const Case cases[] = {
        {"key Left\n", "article", "0"},              // at page 0 nothing moves
        {"key Home\n", "article", "0"},
        {"key Up\nkey PgDn\n", "article", "0"},      // no effect in the viewer
        {"key Right\nkey Right\nkey Right\n", "article", "2"},
        {"key End\nkey End\n", "article", "2"},
        {"key x\n", "article", "0"},
        {"key F1\nkey F2\nkey F3\n", "article", "0"},  // music not enabled: nothing
        {"click left 630 200\n", "article", "1"},    // right strip
        {"click right 630 200\n", "article", "2"},   // right strip, right button: the last page
        {"key End\nclick right 5 200\n", "article", "0"},
        {"click left 150 440\n", "article", "1"},    // next button
        {"key End\nclick right 80 440\n", "article", "0"},
        {"click left 300 200\n", "article", "0"},    // a left click in the text does nothing
        {"click right 300 200\n", "menu", "0"},      // a right click there leaves
        {"click right 200 70\n", "menu", "0"},       // also on the title
        {"click left 220 440\n", "menu", "0"},       // the back button
        {"click left 290 440\n", "article", "0"},    // music: inert here
        {"click left 370 440\n", "article", "0"},    // save: inert here
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.actions);
        auto s = run(std::string("key PgDn\nkey Enter\n") + c.actions + "wait 3\nstate\nkey Esc\nwait 2\nkey Esc\nwait 2\nkey Esc\n");
        ASSERT_GE(s.size(), 1u);
        EXPECT_EQ(field(s[0], "screen"), c.screen);
        if (std::string(c.screen) == "article") {
            EXPECT_EQ(field(s[0], "page"), c.page);
        }
    }
}

// A button held on a page-turn strip turns one page per press. The page buttons drawn after the
// turn wait for the release, before the page is drawn: while the button is down the menu shows
// its text area clear (the bare background), the viewer its old page. The viewer's page draw
// after the release discards the keys pressed during the hold, so a Right pressed then is lost.
TEST_F(Reader, AHeldPageStripWaitsForTheReleaseAndTurnsOnlyOne) {
    struct Case {
        const char* name;
        const char* open;    // from the menu's first page to the screen the strip turns
        const char* during;  // while the button is held
        bool held_clear;     // the text area is bare background during the hold; else the old page
        const char* page_after;
    };
    const Case cases[] = {
        {"menu", "", "", true, "1"},
        {"viewer", "key PgDn\nkey Enter\nwait 2\n", "", false, "1"},
        {"viewer, Right pressed during the hold", "key PgDn\nkey Enter\nwait 2\n", "key Right\nwait 5\n", false, "1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = run(std::string(c.open) + "move 630 200\nwait 2\nshot before.png\npress left 630 200\nwait 20\n" +
                     c.during + "shot held.png\nstate\nrelease\nwait 3\nshot after.png\nstate\nkey Esc\nwait 2\nkey Esc\n");
        ASSERT_EQ(s.size(), 2u);
        EXPECT_EQ(field(s[0], "page"), c.page_after);
        EXPECT_EQ(field(s[1], "page"), c.page_after);
        Frame before, held, after;
        ASSERT_TRUE(read_png(dir.file("before.png"), before));
        ASSERT_TRUE(read_png(dir.file("held.png"), held));
        ASSERT_TRUE(read_png(dir.file("after.png"), after));
        // The cursor: its shape sits a few pixels off the pointer, and its right part wraps onto
        // the next row.
        std::vector<bool> cursor(640 * 480);
        for (unsigned row = 0; row < 24; ++row)
            for (unsigned col = 0; col < 32; ++col) cursor[(196 + row) * 640 + 614 + col] = true;
        // The test background repeats every 7 pixels in screen order; anything drawn on the header
        // or the text area breaks that.
        unsigned differ_from_before = 0, differ_from_after = 0, drawn_on = 0;
        for (size_t i = 0; i < 429 * 640; ++i) {
            if (cursor[i]) continue;
            differ_from_before += held.pixels[i] != before.pixels[i];
            differ_from_after += held.pixels[i] != after.pixels[i];
            if (i >= 7 && i < 401 * 640 && !cursor[i - 7]) drawn_on += held.pixels[i] != held.pixels[i - 7];
        }
        EXPECT_GT(differ_from_after, 0u);
        if (c.held_clear) {
            EXPECT_EQ(drawn_on, 0u);
        } else {
            EXPECT_EQ(differ_from_before, 0u);
        }
    }
}

TEST_F(Reader, TheBackButtonOnlyAnimatesAndMusicKeysNeedMusic) {
    auto s = run("click left 220 440\nstate\nkey F1\nkey F3\nstate\nkey Esc\n");
    ASSERT_EQ(s.size(), 2u);
    for (const auto& line : s) {
        EXPECT_EQ(field(line, "screen"), "menu");
        EXPECT_EQ(field(line, "selected"), "24");
        EXPECT_EQ(field(line, "music"), "0");
    }
}

// The music choice menu: opened by the music button, left by Esc, a right click or the music
// button; with music not enabled a choice shows the reproach and closes the menu.
TEST_F(Reader, MusicChoiceMenu) {
    struct Case {
        const char* actions;
        const char* screen;
    };
    const Case cases[] = {
        {"", "music"},
        {"key Esc\n", "menu"},
        {"click right 300 300\n", "menu"},
        {"click left 290 440\n", "menu"},
        {"key Down\nkey Down\nkey Down\n", "music"},
        {"click left 370 440\n", "music"},   // save: only its animation
        {"key Enter\nwait 30\nkey Space\n", "menu"},  // the reproach, ended by a key
        {"key F1\n", "music"},              // function keys do nothing here
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.actions);
        auto s = run(std::string("click left 290 440\n") + c.actions + "wait 5\nstate\nkey Esc\nwait 5\nkey Esc\n");
        ASSERT_GE(s.size(), 1u);
        EXPECT_EQ(field(s[0], "screen"), c.screen);
    }
}

TEST_F(Reader, SaveModeKeepsTheBarAndPagesStillTurn) {
    auto s = run("click left 360 440\nclick left 150 440\nstate\nclick left 400 410\nclick left 5 200\nstate\n"
                 "click left 450 440\n");
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(field(s[0], "savemode"), "1");
    EXPECT_EQ(field(s[0], "page"), "1");
    EXPECT_EQ(field(s[1], "page"), "1");  // the strips do nothing in save mode: y 101..415 saves
    EXPECT_EQ(result.exit_code, 0);       // the quit button works in save mode
}

}  // namespace
