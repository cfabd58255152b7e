// The start-up as a user lives through it, run in this process so the machine can be looked at
// mid-way: the screen the module files are written on, a key typed ahead of the title pictures,
// and a reader loaded so high in conventional memory that its data areas run out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <sys/types.h>
#include <vector>

#include "data/colours.h"
#include "host/magazine.h"
#include "host/script.h"
#include "pc/bios_data.h"
#include "pc/loader.h"
#include "pc/machine.h"
#include "pc/render.h"
#include "pc/state.h"
#include "reader/view.h"
#include "startup/main_line.h"
#include "startup/memory.h"
#include "tests/support/issue_fixture.h"
#include "tests/support/machine_fixture.h"

namespace {

// The console output goes to a stream whose every write calls this (the machine as it is
// at that moment can be looked at).
using ConsoleWatch = void (*)();
ConsoleWatch console_watch = nullptr;

ssize_t watch_write(void*, const char*, size_t size) {
    if (console_watch) console_watch();
    return static_cast<ssize_t>(size);
}

FILE* watching_stream() {
    static FILE* stream = [] {
        cookie_io_functions_t io{};
        io.write = watch_write;
        FILE* f = fopencookie(nullptr, "w", io);
        if (f) setvbuf(f, nullptr, _IONBF, 0);
        return f;
    }();
    return stream;
}

ScriptRunner script;
// Called at every wait of the machine after the script's step; may end the run.
void (*also_at_wait)() = nullptr;

class StartupRun : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        shared = new TempDir;
        IssueSources sources = test_issue_sources();
        // The music menu's text: two choices, on lines 9 and 10.
        std::string music;
        for (unsigned line = 0; line < 12; ++line) {
            if (line == 9) music += "            \xFE Low tone";
            if (line == 10) music += "            \xFE High tone";
            music += "\r\n";
        }
        sources.music_text.assign(music.begin(), music.end());
        program = new std::vector<uint8_t>(file_bytes(write_test_issue(*shared, sources)));
        image = new std::vector<uint8_t>;
        std::string error;
        ASSERT_TRUE(load_magazine(shared->path, *image, error)) << error;
    }
    static void TearDownTestSuite() {
        delete shared;
        delete program;
        delete image;
    }
    void SetUp() override { write_bytes(dir.file("QP#67.EXE"), *program); }
    void TearDown() override {
        console_watch = nullptr;
        also_at_wait = nullptr;
        pc_shutdown();
    }

    static uint16_t image_paragraphs() { return static_cast<uint16_t>((image->size() + 15) / 16); }

    // Starts the machine and loads the program as DOS does; the load image then goes to
    // `load_segment` (only as much of it as conventional memory holds).
    void load(MachineOptions options, uint16_t load_segment = kLoadSegment) {
        options.folder = dir.path;
        if (!options.console_stream) options.console_to_stdout = false;
        start_machine(options);
        const auto size = static_cast<uint32_t>(image->size());
        ASSERT_TRUE(pc_load_program(image->data(), size, "", {}));
        const uint32_t at = linear(load_segment, 0);
        if (load_segment != kLoadSegment && at < kConventionalTop)
            pc_write(at, image->data(), std::min(size, kConventionalTop - at));
        segment = load_segment;
    }

    // Runs the program from its entry with `text` as the user's script; the exit code (3: the
    // script ran out while the reader waited for input).
    int run(const std::string& text) {
        script = ScriptRunner{};
        std::string error;
        EXPECT_TRUE(parse_script(text, script.commands, error)) << error;
        static const HostInterface host{[](void*, bool for_input) {
                                            if (!script_step(script, for_input)) throw ProcessEnded{3};
                                            if (also_at_wait) also_at_wait();
                                        },
                                        nullptr};
        pc_set_host(&host);
        int code = -1;
        try {
            program_entry(segment, static_cast<uint32_t>(image->size()));
        } catch (const ProcessEnded& end) {
            code = end.code;
        }
        pc_set_host(nullptr);
        return code;
    }

    static inline TempDir* shared = nullptr;
    static inline std::vector<uint8_t>* program = nullptr;
    static inline std::vector<uint8_t>* image = nullptr;
    TempDir dir;
    uint16_t segment = kLoadSegment;
};

// ---- The screen the module files are written on ------------------------------------------

Frame at_first_module;
bool seen_first_module = false;

// With music on, the module files are written on a cleared 640x480, 16-colour screen: the
// progress is the only thing on it, in the BIOS's font from its top line on, whatever the first
// run showed before (its chipset screen).
TEST_F(StartupRun, TheModulesAreWrittenOnAClearedSixteenColourScreen) {
    struct Case {
        const char* what;
        bool stored_file;
        const char* keys;
    };
    const Case cases[] = {
        {"a stored file with music on", true, ""},
        {"a first run answered with music", false, "wait 2\nkey i\nwait 2\nkey 1\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::remove(dir.file("QP#67.CFG").c_str());
        std::remove(dir.file("QP#67_1.S3M").c_str());
        std::remove(dir.file("QP#67_2.S3M").c_str());
        if (c.stored_file) write_config(dir, true);
        MachineOptions o;
        o.card = SoundCard::Gus;
        o.console_to_stdout = true;
        o.console_stream = watching_stream();
        ASSERT_NE(o.console_stream, nullptr);
        load(o);
        seen_first_module = false;
        console_watch = [] {
            const std::string& text = pc_console_text();
            if (seen_first_module || text.size() < 3 || text.compare(text.size() - 3, 3, "1. ") != 0) return;
            seen_first_module = true;
            render_frame(pc_vga(), pc_text_memory(), pc_peek(kBiosCursorColumn), pc_peek(kBiosCursorRow), false,
                         at_first_module);
        };
        EXPECT_EQ(run(c.keys), 3);
        ASSERT_TRUE(seen_first_module) << pc_console_text();
        const Frame& f = at_first_module;
        ASSERT_EQ(f.width, 640u);
        ASSERT_EQ(f.height, 480u);
        // CR LF, "Decompressing moduls!" on text row 1, "1. " on row 2 (rows of 16 pixels).
        auto lit = [&](unsigned x0, unsigned y0, unsigned w, unsigned h) {
            unsigned n = 0;
            for (unsigned y = y0; y < y0 + h; ++y)
                for (unsigned x = x0; x < x0 + w; ++x) n += f.pixels[y * 640 + x] != 0;
            return n;
        };
        EXPECT_EQ(lit(0, 0, 640, 16), 0u) << "row 0 holds only the line end";
        EXPECT_GT(lit(0, 16, 21 * 8, 16), 100u) << "the heading";
        EXPECT_EQ(lit(21 * 8, 16, 640 - 21 * 8, 16), 0u);
        EXPECT_GT(lit(0, 32, 2 * 8, 16), 10u) << "1.";
        EXPECT_EQ(lit(3 * 8, 32, 640 - 3 * 8, 16), 0u);
        EXPECT_EQ(lit(0, 48, 640, 480 - 48), 0u) << "nothing else is on the screen";
        pc_shutdown();
    }
}

// ---- The first run's card message ----------------------------------------------------------

Frame at_chipsets;

// The first run says what sound card it found on text row 8, from column 4, over the intro;
// with a card the music question follows on row 10, with none there is no question. Seen on
// the chipset screen: the same intro and list for every card, so two cards' screens differ
// only in the rows their messages take.
TEST_F(StartupRun, TheFirstRunsCardMessageStandsOnItsRow) {
    struct Case {
        SoundCard card;
        const char* keys;
    };
    const Case cases[] = {{SoundCard::Gus, "wait 2\nkey n\nwait 2\n"},
                          {SoundCard::Sb16, "wait 2\nkey n\nwait 2\n"},
                          {SoundCard::None, "wait 2\n"}};
    Frame seen[3];
    for (unsigned i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        std::remove(dir.file("QP#67.CFG").c_str());
        MachineOptions o;
        o.card = cases[i].card;
        load(o);
        at_chipsets = Frame{};
        also_at_wait = [] {
            if (setup_step != kSetupChipset || at_chipsets.width) return;
            render_frame(pc_vga(), pc_text_memory(), pc_peek(kBiosCursorColumn), pc_peek(kBiosCursorRow), false, at_chipsets);
            throw ProcessEnded{4};
        };
        EXPECT_EQ(run(cases[i].keys), 4);
        ASSERT_EQ(at_chipsets.width, 640u);
        ASSERT_EQ(at_chipsets.height, 480u);
        seen[i] = at_chipsets;
        pc_shutdown();
    }
    // The text rows (16 pixels high) in which two screens differ, and the first column of 8
    // pixels that does.
    auto differ = [](const Frame& a, const Frame& b, unsigned* first_column) {
        std::set<unsigned> rows;
        *first_column = 80;
        for (unsigned y = 0; y < 480; ++y)
            for (unsigned x = 0; x < 640; ++x)
                if (a.pixels[y * 640 + x] != b.pixels[y * 640 + x]) {
                    rows.insert(y / 16);
                    *first_column = std::min(*first_column, x / 8);
                }
        return rows;
    };
    unsigned column = 0;
    EXPECT_EQ(differ(seen[0], seen[1], &column), (std::set<unsigned>{8})) << "an UltraSound and a Sound Blaster";
    EXPECT_EQ(column, 4u);
    EXPECT_EQ(differ(seen[2], seen[1], &column), (std::set<unsigned>{8, 10})) << "no card and a Sound Blaster";
    EXPECT_EQ(column, 4u);
}

// ---- A key typed ahead of the title pictures ---------------------------------------------

uint64_t menu_reached_us = 0;

// A key typed while the first title picture is drawn does not shorten its wait: the titles
// take as long as with no key at all, and the key does not reach the menu either.
TEST_F(StartupRun, AKeyTypedAheadOfTheTitlesDoesNotShortenThem) {
    const struct {
        const char* what;
        bool typed_ahead;
    } cases[] = {{"no key", false}, {"a key typed ahead", true}};
    uint64_t took[2] = {};
    for (unsigned i = 0; i < 2; ++i) {
        SCOPED_TRACE(cases[i].what);
        write_config(dir, false);
        load(MachineOptions{});
        if (cases[i].typed_ahead) {
            ASSERT_TRUE(pc_key_press(' ', 0x39));
        }
        menu_reached_us = 0;
        also_at_wait = [] {
            if (reader_view().screen == kScreenMenu && !menu_reached_us) {
                menu_reached_us = pc_time_us();
                EXPECT_EQ(pc_keys_waiting(), 0u);
                throw ProcessEnded{4};
            }
        };
        EXPECT_EQ(run("wait 2000\n"), 4);
        took[i] = menu_reached_us;
        // The waits of 300 and 600 clock values: at least 2 and 4.2 seconds.
        EXPECT_GT(took[i], 6'200'000u);
        pc_shutdown();
    }
    EXPECT_NEAR(static_cast<double>(took[1]), static_cast<double>(took[0]), 100'000.0)
        << "with the key typed ahead the menu came " << (static_cast<double>(took[0]) - static_cast<double>(took[1])) / 1e6
        << " s sooner";
}

// An item opened at start (--open, items 0 to 486) comes without the title pictures: the
// reader is past its start-up in well under the titles' own waits, also for item 0, the
// first one; with no item to open the titles are shown whole.
TEST_F(StartupRun, AnItemOpenedAtStartComesWithoutTheTitlePictures) {
    const struct {
        int open;
        bool titles;
    } cases[] = {{-1, true}, {0, false}, {24, false}, {486, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE("open " + std::to_string(c.open));
        write_config(dir, false);
        load(MachineOptions{});
        open_at_start = c.open;
        menu_reached_us = 0;
        also_at_wait = [] {
            const Screen screen = reader_view().screen;
            if (screen != kScreenText && screen != kScreenTitle && !menu_reached_us) {
                menu_reached_us = pc_time_us();
                throw ProcessEnded{4};
            }
        };
        EXPECT_EQ(run("wait 2000\n"), 4);
        if (c.titles) EXPECT_GT(menu_reached_us, 6'200'000u);
        else EXPECT_LT(menu_reached_us, 2'000'000u);
        pc_shutdown();
    }
}

// ---- Conventional memory that runs out ---------------------------------------------------

std::set<int> music_choices;  // the music menu's choices seen while it was open

// The flat memory array behind the top of conventional memory, up to the text screen, is no
// memory of the program's: the graphics window lives in the video card.
bool nothing_written_past_conventional_memory() {
    const auto& m = g_machine->memory;
    return std::all_of(m.begin() + kConventionalTop, m.begin() + kTextMemory, [](uint8_t b) { return b == 0; });
}

// The reader loaded so high (as DOS loads it above drivers and resident programs) that only
// `free` paragraphs of conventional memory are left behind its load image (a negative count: it
// would run past the top), then driven by the case's script; what it needs up to the area that
// is to find no room is measured first, from a run with room to spare that stops there.
TEST_F(StartupRun, WhenConventionalMemoryRunsOutTheReaderEndsOrGoesOnWithoutWritingPastIt) {
    const std::string kToTheMenu = "wait 5\nkey Enter\nwait 40\nkey Enter\nwait 40\n";
    const std::string kMusicMenu = kToTheMenu + "click left 288 445\nwait 3\nkey Down\nwait 3\nkey Esc\nwait 3\n";
    const std::string kNoXms = "Nincs XMS Driver a mem\xC3\xB3ri\xC3\xA1" "ban!\r\n";
    // Paragraphs the reader took behind its image in a run with memory to spare.
    auto used = [&](const std::string& text, bool xms) {
        write_config(dir, false);
        MachineOptions o;
        o.xms_present = xms;
        load(o);
        run(text);
        const unsigned paragraphs = data_areas_end() - (kLoadSegment + image_paragraphs());
        pc_shutdown();
        return static_cast<int>(paragraphs);
    };
    const int to_the_message = used("", false);
    const int to_the_menu = used(kToTheMenu, true);
    const int music_bar = (270 * 14 + 15) / 16;
    struct Case {
        const char* what;
        int free;
        bool xms;
        const std::string& script;
        int code;
        const std::string& console;  // what DOS printed
        bool music_menu;             // the music menu was opened and left
        int short_of = 0;            // the paragraphs of the area that found no room
    };
    const std::string none;
    const Case cases[] = {
        {"a load image that would run past the top", -1, true, none, 2, none, false},
        {"no room at all behind the image", 0, true, none, 2, none, false},
        {"no room for a copy of the XMS message", to_the_message - 1, false, none, 1, kNoXms, false, 3},
        {"room for the message", to_the_message, false, none, 1, kNoXms, false},
        {"no room for the music menu's bar", to_the_menu + music_bar - 40, true, kMusicMenu, 3, none, true, music_bar},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_config(dir, false);
        MachineOptions o;
        o.xms_present = c.xms;
        load(o, static_cast<uint16_t>((kConventionalTop >> 4) - image_paragraphs() - c.free));
        music_choices.clear();
        also_at_wait = [] {
            if (reader_view().music_choice >= 0) music_choices.insert(reader_view().music_choice);
        };
        EXPECT_EQ(run(c.script), c.code);
        EXPECT_EQ(pc_console_text(), c.console);
        EXPECT_TRUE(nothing_written_past_conventional_memory());
        if (c.free >= 0) {
            EXPECT_LE(data_areas_end(), kConventionalTop >> 4);
        }
        if (c.short_of) {
            EXPECT_GT(data_areas_end() + c.short_of, kConventionalTop >> 4) << "the area had room after all";
        }
        EXPECT_EQ(pc_dos_files_open(), 0u);
        if (c.code != 3) {
            EXPECT_EQ(pc_video_mode(), 3) << "the screen was never changed";
        }
        if (c.music_menu) {
            // The menu came, its choice moved down a line, and Esc left it for the contents.
            EXPECT_EQ(music_choices, (std::set<int>{9, 10}));
            EXPECT_EQ(reader_view().screen, kScreenMenu);
        }
        pc_shutdown();
    }
}

}  // namespace
