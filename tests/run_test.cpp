// Scripted headless runs of the reader: the start-up screens as a user sees them, through the
// whole path from the archive to a screenshot.
#include <gtest/gtest.h>

#include "tests/support/corpus.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/png_read.h"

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
        {"shot ../x.png\n", ":1: 'shot' takes a file name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        auto r = run(c.script);
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

}  // namespace
