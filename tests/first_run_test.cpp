// The first run: the intro image, the sound-card probes and the music question, the chipset
// screen and the configuration file; and later starts that read the file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "display/chipset_screen.h"
#include "music/first_run_probe.h"
#include "pc/machine.h"
#include "tests/support/corpus.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/png_read.h"

namespace {

const std::string kQp67 = QP_QP67;

class FirstRun : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        shared = new TempDir;
        IssueSources s = test_issue_sources();
        std::vector<uint8_t> intro(153600, 0);
        for (unsigned i = 0; i < 38400; ++i) intro[i] = 0xF0;  // plane 0: colour 1 on the left halves
        s.intro = intro;
        program = file_bytes(write_test_issue(*shared, s));
    }
    static void TearDownTestSuite() { delete shared; }
    void SetUp() override { write_bytes(dir.file("QP#67.EXE"), program); }
    CommandResult run(const std::string& script, std::vector<std::string> extra = {}) {
        write_bytes(dir.file("s.txt"), {script.begin(), script.end()});
        std::vector<std::string> argv = {kQp67, "--headless", "--dir", dir.path, "--script", dir.file("s.txt")};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return run_program(argv, dir.path);
    }
    bool exists(const char* name) {
        struct stat st;
        return stat(dir.file(name).c_str(), &st) == 0;
    }
    static inline TempDir* shared = nullptr;
    static inline std::vector<uint8_t> program;
    TempDir dir;
};

// Each card's first run, answered: the file holds the chipset, the music answer, the mode
// number and a 0 for the hidden page.
TEST_F(FirstRun, WritesTheAnswers) {
    struct Case {
        const char* card;
        const char* keys;
        std::vector<uint8_t> file;
    };
    const Case cases[] = {
        {"gus", "key y\nwait 2\nkey i\nwait 2\nkey 1\n", {1, 1, 0x02, 0x4F, 0}},
        {"sb16", "key n\nwait 2\nkey 3\n", {3, 0, 0x2E, 0x00, 0}},
        {"sb1", "key I\nwait 2\nkey h\n", {17, 1, 0x5F, 0x00, 0}},
        {"none", "key M\n", {22, 0, 0x5E, 0x00, 0}},  // no card: no question, music off
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.card);
        std::remove(dir.file("QP#67.CFG").c_str());
        std::remove(dir.file("QP#67_1.S3M").c_str());
        auto r = run(std::string("wait 2\n") + c.keys + "wait 2\nkey Esc\nwait 5\nkey Esc\nwait 5\nkey Esc\n", {"--card", c.card});
        EXPECT_EQ(file_bytes(dir.file("QP#67.CFG")), c.file) << r.err;
        EXPECT_EQ(exists("QP#67_1.S3M"), c.file[1] == 1);  // with music on, the modules are written
    }
}

// A configuration file cut short by a full disk is not left behind (its missing bytes would
// read as 0 and set a mode of their own at every start): standard error says so, and the next
// start asks again.
TEST_F(FirstRun, AConfigurationFileCutByAFullDiskIsNotKept) {
    const std::string answers = "wait 2\nkey n\nwait 2\nkey 3\nwait 2\nkey Esc\nwait 5\nkey Esc\n";
    auto r = run(answers, {"--card", "sb16", "--disk-limit", "3"});
    EXPECT_NE(r.err.find("could not write all of QP#67.CFG in " + dir.path + ": the disk is full; the file is not kept"),
              std::string::npos) << r.err;
    EXPECT_FALSE(exists("QP#67.CFG"));
    r = run(answers, {"--card", "sb16"});
    EXPECT_EQ(file_bytes(dir.file("QP#67.CFG")), (std::vector<uint8_t>{3, 0, 0x2E, 0x00, 0})) << r.err;
}

TEST_F(FirstRun, EscOnTheChipsetScreenLeavesNoFile) {
    auto r = run("wait 2\nkey n\nwait 2\nkey Esc\n", {"--card", "sb16"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_FALSE(exists("QP#67.CFG"));
}

TEST_F(FirstRun, AStoredFileSkipsTheQuestionsAndWritesTheModules) {
    write_bytes(dir.file("QP#67.CFG"), {0, 1, 0x5F, 0x00, 0});
    auto r = run("wait 2\nstate\nkey Esc\n", {"--svga", "paradise"});
    EXPECT_NE(r.out.find("\r\nDecompressing moduls!\r\n1. "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("state screen=title"), std::string::npos) << r.out;
    EXPECT_TRUE(exists("QP#67_1.S3M"));
    EXPECT_TRUE(exists("QP#67_2.S3M"));
    EXPECT_EQ(file_bytes(dir.file("QP#67.CFG")), (std::vector<uint8_t>{0, 1, 0x5F, 0x00, 0}));
}

// Short and long files: the fields a file does not reach read as 0, bytes after the fifth are
// not read, and nothing in it can stop the reader from starting.
TEST_F(FirstRun, DamagedFilesStillStart) {
    const std::vector<std::vector<uint8_t>> files = {
        {}, {1}, {1, 0, 0x02}, {1, 0, 0x02, 0x4F, 0, 9, 9, 9}, {200, 0, 0x34, 0x12, 0xFF}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};
    for (const auto& f : files) {
        SCOPED_TRACE(f.size());
        write_bytes(dir.file("QP#67.CFG"), f);
        auto r = run("wait 60\nkey Enter\nwait 40\nkey Enter\nwait 40\nstate\nkey Esc\n");
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_NE(r.out.find("state screen=menu"), std::string::npos) << r.out;
    }
}

TEST_F(FirstRun, TheIntroAndTheChipsetScreenCanBeSeen) {
    auto r = run("wait 2\nshot intro.png\nkey i\nwait 2\nshot chipset.png\nkey Esc\n", {"--card", "gus"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    Frame intro, chipset;
    ASSERT_TRUE(read_png(dir.file("intro.png"), intro));
    ASSERT_TRUE(read_png(dir.file("chipset.png"), chipset));
    EXPECT_EQ(intro.width, 640u);
    // Colour 1 is the intro palette's brown (41, 28, 23); the test image sets it on the left
    // half of every byte.
    EXPECT_EQ(intro.pixels[479 * 640 + 0], ((41u << 2 | 41 >> 4) << 16) | ((28u << 2 | 28 >> 4) << 8) | (23u << 2 | 23 >> 4));
    // The card message is written in colour 5 (grey) at row 8.
    bool grey = false;
    for (unsigned x = 32; x < 32 + 42 * 8 && !grey; ++x)
        for (unsigned y = 128; y < 144; ++y) grey |= chipset.pixels[y * 640 + x] == 0x828282u;
    EXPECT_TRUE(grey);
}

// Each modelled card answers its own probe.
TEST(Detection, EachCardAnswersItsProbe) {
    struct Case {
        SvgaChip chip;
        const char* name;
    };
    const Case cases[] = {
        {SvgaChip::Trident, "TRiDENT SVGA"}, {SvgaChip::Paradise, "PARADiSE SVGA"}, {SvgaChip::AheadA, "AHEAD SVGA"},
        {SvgaChip::AheadB, "AHEAD SVGA"},    {SvgaChip::Et4000, "TSENG ET-4000 SVGA"}, {SvgaChip::Et3000, "TSENG ET-3000 SVGA"},
        {SvgaChip::Realtek, "REALTEK SVGA"}, {SvgaChip::Vesa, nullptr},             {SvgaChip::S3, nullptr},
    };
    for (const auto& c : cases) {
        MachineOptions o;
        o.console_to_stdout = false;
        o.svga = c.chip;
        start_machine(o);
        const char* found = detect_chipset();
        EXPECT_STREQ(found, c.name) << static_cast<int>(c.chip);
        pc_shutdown();
    }
}

TEST(Detection, FirstRunSoundProbesFindTheCardFitted) {
    struct Case {
        SoundCard card;
        uint16_t sb_port, gus_port;
        uint8_t irq;
        bool gus, sb;
    };
    const Case cases[] = {
        {SoundCard::Gus, 0x220, 0x240, 5, true, false},
        {SoundCard::Gus, 0x220, 0x270, 5, true, false},
        {SoundCard::Gus, 0x220, 0x280, 5, false, false},  // 280h is probed, its answer not taken
        {SoundCard::Sb16, 0x220, 0x240, 5, false, true},
        {SoundCard::Sb1, 0x260, 0x240, 7, false, true},
        {SoundCard::SbPro, 0x240, 0x240, 2, false, true},
        {SoundCard::Sb16, 0x280, 0x240, 5, false, false},  // beyond the ports probed
        {SoundCard::Sb16, 0x220, 0x240, 10, false, false},  // IRQ 10 is not among those tested
        {SoundCard::None, 0x220, 0x240, 5, false, false},
    };
    for (const auto& c : cases) {
        MachineOptions o;
        o.console_to_stdout = false;
        o.card = c.card;
        o.sb_port = c.sb_port;
        o.gus_port = c.gus_port;
        o.sb_irq = c.irq;
        start_machine(o);
        EXPECT_EQ(first_run_gus_probe(), c.gus) << static_cast<int>(c.card) << " " << c.gus_port;
        EXPECT_EQ(first_run_sb_probe(), c.sb) << static_cast<int>(c.card) << " " << c.sb_port << " " << int(c.irq);
        EXPECT_EQ(pc_in(0x21), 0xB8);  // the interrupt mask is as it was
        pc_shutdown();
    }
}

}  // namespace

namespace {

TEST(Unlock, SetsByteFourAndNothingElse) {
    TempDir dir;
    auto missing = run_program({QP_QPMAKE, "unlock", dir.path});
    EXPECT_NE(missing.exit_code, 0);
    EXPECT_NE(missing.err.find("first-run"), std::string::npos) << missing.err;
    write_bytes(dir.file("QP#67.CFG"), {3, 1, 0x2E, 0x00, 0});
    ASSERT_EQ(run_program({QP_QPMAKE, "unlock", dir.path}).exit_code, 0);
    EXPECT_EQ(file_bytes(dir.file("QP#67.CFG")), (std::vector<uint8_t>{3, 1, 0x2E, 0x00, 0x67}));
}

}  // namespace
