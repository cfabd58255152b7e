// The reader's entry and quit path as a user starts it: the module switch, the XMS check,
// the module extraction's console text, and a missing or broken magazine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "archive/dcl_codes.h"
#include "data/issue_data.h"
#include "tests/support/hand_stream.h"
#include "tests/support/issue_fixture.h"
#include "text/reader.h"

namespace {

const std::string kQp67 = QP_QP67;

class Startup : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        shared = new TempDir;
        sources = new IssueSources(test_issue_sources());
        program = file_bytes(write_test_issue(*shared, *sources));
    }
    static void TearDownTestSuite() {
        delete shared;
        delete sources;
    }
    void SetUp() override {
        write_bytes(dir.file("QP#67.EXE"), program);
        write_bytes(no_input.file("none.txt"), {});
    }
    // A headless run with a script of nothing: the reader runs until it waits for input.
    CommandResult qp67(std::vector<std::string> args) {
        std::vector<std::string> argv = {kQp67, "--headless", "--script", no_input.file("none.txt"), "--dir", dir.path};
        argv.insert(argv.end(), args.begin(), args.end());
        return run_program(argv);
    }
    bool exists(const char* name) {
        struct stat st;
        return stat(dir.file(name).c_str(), &st) == 0;
    }
    static inline TempDir* shared = nullptr;
    static inline IssueSources* sources = nullptr;
    static inline std::vector<uint8_t> program;
    TempDir dir, no_input;
};

const std::string kBothModules =
    "\r\nDecompressing moduls!\r\n1. " + std::string(45, '.') + "\r\n2. " + std::string(34, '.') + "\r\nOk.";

TEST_F(Startup, ModuleSwitchWritesBothModulesAndEnds) {
    auto r = qp67({"M"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, kBothModules);
    EXPECT_TRUE(file_bytes(dir.file("QP#67_1.S3M")) == sources->module1);
    EXPECT_TRUE(file_bytes(dir.file("QP#67_2.S3M")) == sources->module2);
}

// The tail counts as the switch when it is exactly two characters with an upper-case M second.
// The switch's own words M and /M are the tail; any other tail is given with --tail, exactly
// as DOS passes it.
TEST_F(Startup, OnlyAnExactTwoCharacterTailIsTheSwitch) {
    struct Case {
        std::vector<std::string> args;
        bool is_switch;
    };
    const Case cases[] = {
        {{"M"}, true},
        {{"/M"}, true},
        {{"--tail", " M"}, true},
        {{"--tail", "/M"}, true},
        {{"--tail", " m"}, false},
        {{"--tail", " MX"}, false},
        {{"--tail", "  M"}, false},
        {{"--tail", "M"}, false},
        {{"M", "M"}, false},
        {{"--tail", " X M"}, false},
        {{}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.empty() ? "(none)" : c.args.back());
        TempDir d;
        write_bytes(d.file("QP#67.EXE"), program);
        std::vector<std::string> argv = {kQp67, "--headless", "--script", no_input.file("none.txt"), "--dir", d.path};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        auto r = run_program(argv);
        // With no input a normal start runs out of it at the first title picture.
        EXPECT_EQ(r.exit_code, c.is_switch ? 0 : 3) << r.err;
        struct stat st;
        EXPECT_EQ(stat(d.file("QP#67_1.S3M").c_str(), &st) == 0, c.is_switch);
        EXPECT_EQ(r.out == kBothModules, c.is_switch) << r.out;
    }
}

// A word that is neither the switch nor something on disk is a mistyped magazine, not a tail.
TEST_F(Startup, AWordThatNamesNothingIsRefused) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"mymagazine"}, "mymagazine: no such file or folder"},
        {{"m"}, "m: no such file or folder"},
        {{"MX", "--dir", dir.path}, "one magazine at a time"},
        {{"--tail", " m", "M"}, "the command tail is given twice"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        std::vector<std::string> argv = {kQp67, "--headless", "--script", no_input.file("none.txt")};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        auto r = run_program(argv, dir.path);
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

TEST_F(Startup, ExistingModuleFilesAreLeftAlone) {
    write_bytes(dir.file("QP#67_1.S3M"), {});  // even an empty file counts as present
    auto r = qp67({"M"});
    EXPECT_EQ(r.out, "\r\nDecompressing moduls!\r\n2. " + std::string(34, '.') + "\r\nOk.");
    EXPECT_TRUE(file_bytes(dir.file("QP#67_1.S3M")).empty());
    r = qp67({"M"});
    EXPECT_EQ(r.out, "Ok.");
}

TEST_F(Startup, AModuleFileThatCannotBeCreatedIsSkippedWithAMessage) {
    chmod(dir.path.c_str(), 0555);
    auto r = qp67({"--save-dir", dir.path, "M"});
    chmod(dir.path.c_str(), 0755);
    EXPECT_EQ(r.out, "\r\nDecompressing moduls!\r\n1. \r\n2. \r\nOk.");
    EXPECT_NE(r.err.find("cannot create QP#67_1.S3M"), std::string::npos) << r.err;
    EXPECT_FALSE(exists("QP#67_1.S3M"));
}

// A module file cut short by a full disk is not left behind (it would count as present at every
// later start); standard error says so, and the next start writes it whole.
TEST_F(Startup, AModuleFileCutByAFullDiskIsNotKept) {
    auto r = qp67({"--disk-limit", "100000", "M"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("could not write all of QP#67_1.S3M in " + dir.path + ": the disk is full; the file is not kept"),
              std::string::npos) << r.err;
    EXPECT_NE(r.err.find("could not write all of QP#67_2.S3M"), std::string::npos) << r.err;
    EXPECT_FALSE(exists("QP#67_1.S3M"));
    EXPECT_FALSE(exists("QP#67_2.S3M"));
    r = qp67({"M"});
    EXPECT_EQ(r.out, kBothModules);
    EXPECT_TRUE(file_bytes(dir.file("QP#67_1.S3M")) == sources->module1);
    EXPECT_TRUE(file_bytes(dir.file("QP#67_2.S3M")) == sources->module2);
}

// A module stream that decodes to more than the player accepts (4 MB) is written no further
// than 4 MB and then deleted: no file stands that the player would refuse.
TEST_F(Startup, AModuleOverThePlayersLimitLeavesNoFile) {
    // Module 1's stream is moved to a hand-made one behind the archive that decodes to 4 MB and
    // 4 KB of one byte; the archive grows by it, its start stays.
    ProgramFile f;
    std::string error;
    ASSERT_TRUE(open_program_file(dir.file("QP#67.EXE"), f, error)) << error;
    HandStream h;
    h.literal(0x5A);
    for (uint32_t made = 1; made < (4u << 20) + 4096;) {
        const unsigned length = std::min<uint32_t>(kDclMaxMatch, (4u << 20) + 4096 - made);
        if (length < 3) {
            h.literal(0x5A);
            made += 1;
        } else {
            h.match(length, 1);
            made += length;
        }
    }
    const std::vector<uint8_t> stream = h.end();
    std::vector<uint8_t> file = f.bytes;
    file.insert(file.end(), stream.begin(), stream.end());
    uint8_t* table = file.data() + (f.data.streams - f.bytes.data());
    auto put32 = [](uint8_t* at, uint32_t v) {
        for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
    };
    put32(table + 4 * layout::kBackOffset, static_cast<uint32_t>(-static_cast<int64_t>(f.archive_size + stream.size())));
    put32(table + 4 * layout::kModule1, static_cast<uint32_t>(f.archive_size));
    TempDir d;
    write_bytes(d.file("QP#67.EXE"), file);
    auto r = run_program({kQp67, "--headless", "--dir", d.path, "M"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // The stream is decoded before its file is created: past the limit, nothing is written.
    EXPECT_EQ(r.out, "\r\nDecompressing moduls!\r\n1. \r\n2. " + std::string(34, '.') + "\r\nOk.");
    EXPECT_EQ(r.err, "qp67: QP#67_1.S3M: the module is larger than the player's 4 MB; the file is not written\n");
    struct stat st;
    EXPECT_NE(stat(d.file("QP#67_1.S3M").c_str(), &st), 0);
    EXPECT_TRUE(file_bytes(d.file("QP#67_2.S3M")) == sources->module2);
}

TEST_F(Startup, AReadOnlyModuleFileCountsAsPresent) {
    write_bytes(dir.file("QP#67_2.S3M"), {'x'});
    chmod(dir.file("QP#67_2.S3M").c_str(), 0444);
    auto r = qp67({"M"});
    EXPECT_EQ(r.out, "\r\nDecompressing moduls!\r\n1. " + std::string(45, '.') + "\r\nOk.");
    EXPECT_EQ(file_bytes(dir.file("QP#67_2.S3M")), (std::vector<uint8_t>{'x'}));
}

TEST_F(Startup, WithoutAnXmsDriverTheReaderSaysSoAndEnds) {
    auto r = qp67({"--no-xms"});
    EXPECT_EQ(r.out, "Nincs XMS Driver a memóriában!\r\n");
    EXPECT_NE(r.exit_code, 0);
    // The module switch comes first and needs no driver.
    EXPECT_EQ(qp67({"--no-xms", "M"}).out, kBothModules);
}

TEST_F(Startup, AHeadlessRunEndsWhenItsScriptRunsOutAndNeedsOne) {
    auto r = qp67({});
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_NE(r.err.find("the script ran out"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    // Without a script there is no input at all: a usage error, before anything runs.
    r = run_program({kQp67, "--headless", "--dir", dir.path});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err, "qp67: --headless needs --script FILE: without a window the script is the only input\n");
    EXPECT_EQ(r.out, "");
}

TEST_F(Startup, AMissingOrBrokenMagazineIsRefusedWithExitCode2) {
    struct Case {
        const char* what;
        std::vector<uint8_t> file;  // empty vector: no file at all
        const char* message;
    };
    std::vector<uint8_t> truncated(program.begin(), program.begin() + 600);
    // Without the data directory's mark the reader looks for the tables by their content, so a
    // load image without either is wiped behind its stub.
    std::vector<uint8_t> no_data(program.begin(), program.end());
    MzInfo mz{};
    ASSERT_EQ(mz_parse(program.data(), program.size(), program.size(), &mz), nullptr);
    std::memset(no_data.data() + mz.header_size + 0x100, 0, mz.load_image_size - 0x100);
    // Save-name templates that end before their digit positions (the program's name as the
    // article template, a 7-character picture template).
    auto with_templates = [&](const std::string& article, const std::string& picture) {
        static const char kNames[] = "QP67CIKK.000\0QPPIC000.PCX";
        std::vector<uint8_t> f = program;
        auto at = std::search(f.begin(), f.end(), kNames, kNames + sizeof kNames);
        EXPECT_NE(at, f.end());
        if (at == f.end()) return f;
        std::string names = article + '\0' + picture;
        names.resize(sizeof kNames, '\0');
        std::copy(names.begin(), names.end(), at);
        return f;
    };
    const Case cases[] = {
        {"missing", {}, "QP#67.EXE is missing"},
        {"short article template", with_templates("QP#67.EXE", "QPPIC000.PCX"), "too short for its three digits"},
        {"short picture template", with_templates("QP67CIKK.000", "QPIC.PC"), "too short for its three digits"},
        {"text file", {'h', 'i', '\n'}, "not a DOS program file"},
        {"cut inside the load image", truncated, "shorter than its MZ header says"},
        {"no data directory, no tables", no_data, "not a magazine program file: no fixed stream table"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir d;
        if (!c.file.empty()) write_bytes(d.file("QP#67.EXE"), c.file);
        auto r = run_program({kQp67, "--headless", "--script", no_input.file("none.txt"), "--dir", d.path});
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(d.path), std::string::npos) << r.err;
    }
}

TEST_F(Startup, TheProgramFileFoundInAnyCase) {
    std::rename(dir.file("QP#67.EXE").c_str(), dir.file("qp#67.exe").c_str());
    EXPECT_EQ(qp67({"M"}).out, kBothModules);
}

TEST(Options, HelpVersionAndBadOptions) {
    auto help = run_program({kQp67, "--help"});
    EXPECT_EQ(help.exit_code, 0);
    for (const char* opt : {"--dir DIR", "--headless", "--no-xms", "--xms-free KB", "--clock", "--disk-limit"})
        EXPECT_NE(help.out.find(opt), std::string::npos) << opt;
    auto version = run_program({kQp67, "--version"});
    EXPECT_EQ(version.out.rfind("qp67 ", 0), 0u);
    for (const char* bad : {"--frobnicate", "--clock=25:00:00", "--xms-free=lots", "--dir", "--svga=hercules",
                            "--vesa-granularity=65"}) {
        auto r = run_program({kQp67, bad});
        EXPECT_EQ(r.exit_code, 2) << bad;
        EXPECT_NE(r.err.find("qp67: "), std::string::npos) << bad;
    }
}

}  // namespace
