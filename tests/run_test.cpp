// Scripted headless runs of the reader: the start-up screens as a user sees them, through the
// whole path from the archive to a screenshot.
#include <gtest/gtest.h>

#include "tests/support/corpus.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/png_read.h"
#include "tests/support/s3m_builder.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const std::string kQp67 = QP_QP67;

std::vector<uint8_t> palette_of(uint32_t seed) {
    std::vector<uint8_t> p(768);
    for (unsigned i = 0; i < 768; ++i) p[i] = static_cast<uint8_t>((i * (seed + 3) + seed) & 0xFF);
    return p;
}

// The colour a 6-bit DAC shows for an 8-bit PCX palette byte.
uint32_t shown(const std::vector<uint8_t>& palette, uint8_t index) {
    auto c = [](uint8_t v) { uint32_t six = v >> 2; return (six << 2) | (six >> 4); };
    return c(palette[3 * index]) << 16 | c(palette[3 * index + 1]) << 8 | c(palette[3 * index + 2]);
}

class Run : public ::testing::Test {
protected:
    void SetUp() override {
        sources.title1 = make_pcx(640, 480, sample_pixels(640, 480, 1), palette_of(1));
        sources.title2 = make_pcx(640, 480, sample_pixels(640, 480, 2), palette_of(2));
        sources.background = make_pcx(640, 480, sample_pixels(640, 480, 3), palette_of(3));
        write_test_issue(dir, sources);
        write_config(dir);
    }
    CommandResult run(const std::string& script, std::vector<std::string> extra = {}) {
        write_bytes(dir.file("run.txt"), {script.begin(), script.end()});
        std::vector<std::string> argv = {kQp67, "--headless", "--dir", dir.path, "--script", dir.file("run.txt")};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return run_program(argv, dir.path);  // shots land in the run's current folder
    }
    void expect_picture(const std::string& png, uint32_t seed) {
        Frame f;
        ASSERT_TRUE(read_png(dir.file(png), f)) << png;
        ASSERT_EQ(f.width, 640u);
        ASSERT_EQ(f.height, 480u);
        auto pixels = sample_pixels(640, 480, seed);
        auto palette = palette_of(seed);
        for (size_t i = 0; i < pixels.size(); i += 331) {
            const size_t x = i % 640, y = i / 640;
            if (x >= 10 && x < 310 && y >= 100 && y < 114) continue;  // the menu's highlight bar
            ASSERT_EQ(f.pixels[i], shown(palette, pixels[i])) << i;
        }
    }
    TempDir dir;
    IssueSources sources;
};

TEST_F(Run, TitlePicturesThenTheMenuBackground) {
    auto r = run("wait 10\n"
                 "shot t1.png\n"
                 "key Enter\n"
                 "wait 40\n"   // the fade, then the second picture
                 "shot t2.png\n"
                 "key Esc\n"
                 "wait 40\n"
                 "shot menu.png\n"
                 "key Esc\n");  // quits from the menu
    EXPECT_EQ(r.exit_code, 0) << r.err;
    expect_picture("t1.png", 1);
    expect_picture("t2.png", 2);
    expect_picture("menu.png", 3);
}

// A first title that is not 640 wide shows in mode 13h; the 640x480 mode comes back for the
// second title and the menu, which would otherwise be decoded into the small mode.
TEST_F(Run, ALowResolutionTitleGivesThe640ModeBack) {
    sources.title1 = make_pcx(320, 200, sample_pixels(320, 200, 1), palette_of(1));
    write_test_issue(dir, sources);
    auto r = run("wait 10\nshot t1.png\nkey Enter\nwait 40\nshot t2.png\nkey Esc\nwait 40\nshot menu.png\nkey Esc\n");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    Frame t1;
    ASSERT_TRUE(read_png(dir.file("t1.png"), t1));
    EXPECT_EQ(t1.height, 400u);  // mode 13h's 200 lines, doubled
    expect_picture("t2.png", 2);
    expect_picture("menu.png", 3);
}

// The VESA card shows the same screens whatever window granularity its BIOS reports, 0 (taken
// as 4 KB) included.
TEST_F(Run, EveryVesaGranularityShowsTheSameScreens) {
    for (const char* granularity : {"0", "4", "16", "64"}) {
        SCOPED_TRACE(granularity);
        auto r = run("wait 10\nshot t1.png\nkey Enter\nwait 40\nkey Esc\nwait 40\nshot menu.png\nkey Esc\n",
                     {"--svga", "vesa", "--vesa-granularity", granularity});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        expect_picture("t1.png", 1);
        expect_picture("menu.png", 3);
    }
}

// The title waits end by themselves: 300 clock values (2 to 3 seconds), then 600 (4.2 to 5),
// also when they start late in a minute.
TEST_F(Run, TitleWaitsEndByThemselves) {
    for (const char* clock : {"12:00:00.00", "12:00:58.00", "23:59:57.50"}) {
        SCOPED_TRACE(clock);
        // 60 frames a second. The first title is up for 2 to 3 seconds, the fade takes 33
        // frames, the second title is up for 4.2 to 5 seconds: at 1.8 s the first shows, at
        // 5.5 s the second, at 11.7 s the menu background.
        auto r = run("wait 110\nshot a.png\nwait 220\nshot b.png\nwait 370\nshot c.png\nkey Esc\n", {"--clock", clock});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        Frame a, b, c;
        ASSERT_TRUE(read_png(dir.file("a.png"), a));
        ASSERT_TRUE(read_png(dir.file("b.png"), b));
        ASSERT_TRUE(read_png(dir.file("c.png"), c));
        expect_picture("c.png", 3);
        auto t1 = sample_pixels(640, 480, 1), t2 = sample_pixels(640, 480, 2);
        EXPECT_EQ(a.pixels[1000], shown(palette_of(1), t1[1000]));
        EXPECT_EQ(b.pixels[1000], shown(palette_of(2), t2[1000]));
    }
}

TEST_F(Run, ScriptErrorsNameTheLine) {
    struct Case {
        const char* script;
        const char* message;
    };
    const Case cases[] = {
        {"wait 10\nfrobnicate\n", ":2: unknown command 'frobnicate'"},
        {"key Hyper\n", ":1: unknown key 'Hyper'"},
        {"\n\nwait soon\n", ":3: 'wait' takes a number"},
        {"shot ../x.png\n", ":1: 'shot' takes a file name, with no folder: ../x.png"},
        {"shot pictures/x.png\n", ":1: 'shot' takes a file name, with no folder"},
        {"shot x.pcx\n", ":1: 'shot' takes a file name ending in .png"},
        {"shot .png\n", ":1: 'shot' takes a file name ending in .png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        auto r = run(c.script);
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}


// The sound of a headless run, written to a WAV file: silent through the title pictures, the
// module heard on the menu, mono on a Sound Blaster 1.x and two different channels on a 16,
// nothing at all (and the player's message) without a card.
struct SoundCase {
    const char* name;
    const char* card;
    bool heard;
    bool channels_differ;
};
// Shown by name in the test log.
void PrintTo(const SoundCase& c, std::ostream* os) { *os << c.name; }

class RunSound : public ::testing::TestWithParam<SoundCase> {};


TEST_P(RunSound, TheMenuPlaysTheFirstModule) {
    const SoundCase& c = GetParam();
    TempDir dir;
    IssueSources sources = test_issue_sources();
    S3mLayout layout;
    layout.sample_length = 4000;
    layout.loop_end = 4000;
    layout.patterns = {{{0, 0, note(4, 0), 1, 64}, {0, 1, note(4, 7), 1, 40}}};
    layout.orders = std::vector<uint8_t>(40, 0);
    layout.orders.push_back(255);
    sources.module1 = build_s3m(layout);
    write_test_issue(dir, sources);
    write_config(dir, true);
    const std::string script = "wait 10\nkey Enter\nwait 40\nkey Esc\nwait 300\nkey Esc\n";
    write_bytes(dir.file("run.txt"), {script.begin(), script.end()});
    auto r = run_program({kQp67, "--headless", "--dir", dir.path, "--script", dir.file("run.txt"), "--card", c.card,
                          "--audio-out", dir.file("out.wav")},
                         dir.path);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    uint32_t rate = 0;
    const auto frames = wav_frames(dir.file("out.wav"), &rate);
    ASSERT_EQ(rate, 44100u);
    // About 350 retraces (70 a second) of machine time, less the output's 10 ms delay.
    ASSERT_GT(frames.size() / 2, 44100u * 4);
    EXPECT_EQ(r.out.find("Sorry, no sound card detected") != std::string::npos, !c.heard) << r.out;
    // The title pictures are silent; the last two seconds are the module.
    for (size_t i = 0; i < 2 * 44100u / 2; ++i) ASSERT_EQ(frames[i], 0) << i;
    const size_t from = frames.size() / 2 - 2 * 44100;
    size_t loud = 0, differ = 0, quiet_run = 0, longest_quiet = 0;
    for (size_t i = from; i < frames.size() / 2; ++i) {
        const int16_t left = frames[2 * i], right = frames[2 * i + 1];
        const bool is_loud = std::abs(left) > 1024 || std::abs(right) > 1024;
        loud += is_loud;
        differ += left != right;
        quiet_run = is_loud ? 0 : quiet_run + 1;
        longest_quiet = std::max(longest_quiet, quiet_run);
    }
    if (!c.heard) {
        EXPECT_EQ(loud, 0u);
        return;
    }
    EXPECT_GT(loud, 44100u) << "the module sounds";
    EXPECT_LT(longest_quiet, 441u) << "no stretch of 10 ms silence while the notes sound";
    EXPECT_EQ(differ > 0, c.channels_differ);
}

INSTANTIATE_TEST_SUITE_P(Cards, RunSound,
                         ::testing::Values(SoundCase{"Sb16", "sb16", true, true}, SoundCase{"SbPro", "sbpro", true, true},
                                           SoundCase{"Sb1", "sb1", true, false}, SoundCase{"Sb2", "sb2", true, false},
                                           SoundCase{"Gus", "gus", true, true},
                                           SoundCase{"NoCard", "none", false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// F3 silences the music, F2 starts the second module and F1 the first again; the cover screen
// (F10) is silent and the first module plays after it. The second module plays the same note
// more quietly, so the level of each stretch tells them apart.
class RunSoundKeys : public ::testing::TestWithParam<const char*> {};

TEST_P(RunSoundKeys, F3StopsF2AndF1Switch) {
    TempDir dir;
    IssueSources sources = test_issue_sources();
    auto module_of = [](uint8_t n, uint8_t volume) {
        S3mLayout layout;
        layout.sample_length = 4000;
        layout.loop_end = 4000;
        layout.patterns = {{{0, 0, n, 1, volume}}};
        layout.orders = std::vector<uint8_t>(40, 0);
        layout.orders.push_back(255);
        return build_s3m(layout);
    };
    sources.module1 = module_of(note(4, 0), 64);
    sources.module2 = module_of(note(4, 0), 16);  // the same note, a quarter as loud
    write_test_issue(dir, sources);
    write_config(dir, true);
    // 70 retraces a second: each key is followed by two seconds.
    const std::string script =
        "wait 10\nkey Enter\nwait 40\nkey Esc\nwait 210\nstate\nkey F3\nwait 140\nstate\nkey F2\nwait 140\nstate\nkey F1\n"
        "wait 140\nkey F10\nwait 140\nkey Space\nwait 140\nkey Esc\n";
    write_bytes(dir.file("run.txt"), {script.begin(), script.end()});
    auto r = run_program({kQp67, "--headless", "--dir", dir.path, "--script", dir.file("run.txt"), "--card", GetParam(),
                          "--audio-out", dir.file("out.wav")},
                         dir.path);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const size_t at1 = r.out.find("music=1 module=QP#67_1.S3M"), off = r.out.find("music=0 module=none"),
                 at2 = r.out.find("music=1 module=QP#67_2.S3M");
    EXPECT_TRUE(at1 != std::string::npos && off != std::string::npos && at2 != std::string::npos && at1 < off && off < at2)
        << r.out;
    uint32_t rate = 0;
    const auto frames = wav_frames(dir.file("out.wav"), &rate);
    const size_t n = frames.size() / 2;
    ASSERT_GT(n, 44100u * 12);
    // Mean level of the right channel over one second inside each two-second stretch, the
    // stretches counted back from the end of the run. The first stretch is a second longer:
    // it holds the detection's IRQ and DMA tests too.
    auto level = [&](size_t stretch_from_end) {
        const size_t end = n - stretch_from_end * 2 * 44100 - 22050, begin = end - 44100;
        double sum = 0;
        for (size_t i = begin; i < end; ++i) sum += std::abs(frames[2 * i + 1]);
        return sum / 44100;
    };
    const double first = level(5), silent = level(4), second = level(3), first_again = level(2), cover = level(1),
                 after_cover = level(0);
    // One voice at full volume: about -12 dB on the Gravis UltraSound's logarithmic scale,
    // louder on a Sound Blaster, whose output table scales by the voices in use.
    EXPECT_GT(first, 500);
    EXPECT_LT(silent, 10) << "F3 stops the music";
    EXPECT_GT(second, first / 10);
    EXPECT_LT(second, first / 2) << "F2 plays the quieter second module";
    EXPECT_NEAR(first_again, first, first / 5) << "F1 plays the first module again";
    EXPECT_LT(cover, 10) << "the cover screen is silent";
    EXPECT_NEAR(after_cover, first, first / 5) << "the first module plays after the cover";
}

INSTANTIATE_TEST_SUITE_P(Cards, RunSoundKeys, ::testing::Values("sb16", "sb1", "gus"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
