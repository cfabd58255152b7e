// Damaged and hostile magazines, and failing disks: the reader starts, shows what it can and
// quits cleanly, or refuses with a clear message before it opens a window; it writes nothing
// but its own named files.
#include <gtest/gtest.h>

#include <algorithm>
#include <dirent.h>
#include <filesystem>
#include <set>
#include <sys/stat.h>

#include "tests/support/corpus.h"
#include "tests/support/hand_stream.h"
#include "tests/support/issue_fixture.h"
#include "text/reader.h"

namespace {

const std::string kQp67 = QP_QP67;
const char kWalk[] =
    "wait 10\nkey Enter\nwait 40\nkey Enter\nwait 60\nkey Enter\nwait 5\nkey Right\nwait 5\nkey Esc\nwait 5\n"
    "key Down\nwait 2\nkey Enter\nwait 20\nkey Esc\nwait 40\nkey End\nwait 5\nkey Esc\n";

class Damaged : public ::testing::Test {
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
    // Runs the walk over the magazine `file` (none when empty); returns the exit code.
    int walk(const std::vector<uint8_t>& file, std::string* err = nullptr) {
        TempDir dir;
        if (!file.empty()) write_bytes(dir.file("QP#67.EXE"), file);
        write_config(dir);
        write_bytes(dir.file("s.txt"), {std::begin(kWalk), std::end(kWalk) - 1});
        auto r = run_program({kQp67, "--headless", "--dir", dir.path, "--script", dir.file("s.txt")}, dir.path);
        if (err) *err = r.err;
        // Nothing but the reader's own files appears.
        static const std::set<std::string> kOwn = {".", "..", "QP#67.EXE", "QP#67.CFG", "s.txt", "QP#67_1.S3M", "QP#67_2.S3M"};
        if (DIR* d = opendir(dir.path.c_str())) {
            while (dirent* e = readdir(d)) EXPECT_TRUE(kOwn.count(e->d_name)) << e->d_name;
            closedir(d);
        }
        return r.exit_code;
    }
    static inline TempDir* shared = nullptr;
    static inline IssueSources* sources = nullptr;
    static inline std::vector<uint8_t> program;
};

// Exit codes a damaged magazine may give: 0 (it ran and quit), 2 (refused with a message),
// 3 (it waited for input the walk did not give); never a signal.
void expect_clean(int code) { EXPECT_TRUE(code == 0 || code == 2 || code == 3) << code; }

// A program file cut anywhere is refused at once with exit 2 and the reason: too short for an
// MZ header, shorter than its header says, or (cut anywhere in the archive) an archive that no
// longer fits behind the load image, since the archive is found from the file's end.
TEST_F(Damaged, CutInsideEachRegion) {
    ProgramFile f;
    std::string error;
    ASSERT_TRUE(open_program_file(shared->file("QP#67.EXE"), f, error)) << error;
    const size_t archive = f.archive_start;
    const char* kNotDos = "it is not a DOS program file";
    const char* kShort = "it is shorter than its MZ header says";
    const char* kNoArchive = "its archive does not fit behind the load image";
    const std::pair<size_t, const char*> cuts[] = {
        {1, kNotDos},           {27, kNotDos},         {100, kShort},
        {511, kShort},          {600, kShort},         {archive - 1, kShort},
        {archive, kNoArchive},  {archive + 3, kNoArchive}, {archive + 5000, kNoArchive},
        {program.size() / 2, kNoArchive}, {program.size() - 5000, kNoArchive}, {program.size() - 1, kNoArchive},
    };
    for (const auto& [cut, message] : cuts) {
        SCOPED_TRACE(cut);
        std::vector<uint8_t> part(program.begin(), program.begin() + static_cast<long>(cut));
        std::string err;
        EXPECT_EQ(walk(part, &err), 2);
        EXPECT_NE(err.find(std::string("QP#67.EXE: ") + message), std::string::npos) << err;
    }
}

TEST_F(Damaged, AppendedFlippedAndUnrelatedFiles) {
    std::vector<uint8_t> appended = program;
    appended.insert(appended.end(), 777, 0x5A);
    expect_clean(walk(appended));
    ProgramFile f;
    std::string error;
    ASSERT_TRUE(open_program_file(shared->file("QP#67.EXE"), f, error)) << error;
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE(seed);
        std::vector<uint8_t> flipped = program;
        auto noise = random_bytes(64, seed);
        for (unsigned i = 0; i < 32; ++i) {
            const size_t at = seed % 2 ? f.archive_start + (noise[i] * 7919u * (i + 1)) % f.archive_size
                                       : 512 + (noise[i] * 131u * (i + 1)) % f.mz.load_image_size;
            flipped[at] ^= static_cast<uint8_t>(noise[32 + i] | 1);
        }
        expect_clean(walk(flipped));
    }
    std::string err;
    EXPECT_EQ(walk(sample_text(50000, 3), &err), 2);
    EXPECT_NE(err.find("not a DOS program file"), std::string::npos);
    EXPECT_EQ(walk({}, &err), 2);
    EXPECT_NE(err.find("is missing"), std::string::npos);
}

// Saves into a folder that cannot be written, and on a disk that fills up: the reader keeps
// running and says on standard error what failed.
TEST_F(Damaged, FailingSaves) {
    TempDir dir;
    write_bytes(dir.file("QP#67.EXE"), program);
    write_config(dir);
    const std::string script =
        "wait 10\nkey Enter\nwait 40\nkey Enter\nwait 60\nclick left 360 440\nwait 2\nclick left 400 165\nwait 2\n"
        "click left 360 440\nwait 2\nkey Esc\n";
    write_bytes(dir.file("s.txt"), {script.begin(), script.end()});
    chmod(dir.path.c_str(), 0555);
    auto r = run_program({kQp67, "--headless", "--dir", dir.path, "--save-dir", dir.path, "--script", dir.file("s.txt")});
    chmod(dir.path.c_str(), 0755);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("cannot create QP67CIKK.024"), std::string::npos) << r.err;
    struct stat st;
    EXPECT_NE(stat(dir.file("QP67CIKK.024").c_str(), &st), 0);

    // A save cut short by a full disk leaves no file.
    r = run_program({kQp67, "--headless", "--dir", dir.path, "--script", dir.file("s.txt"), "--disk-limit", "10"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("could not write all of QP67CIKK.024 in " + dir.path + ": the disk is full; the file is not kept"),
              std::string::npos) << r.err;
    EXPECT_NE(stat(dir.file("QP67CIKK.024").c_str(), &st), 0);

    // An earlier save of that name outlives a save cut short by a full disk; a save written in
    // full replaces it.
    const std::vector<uint8_t> earlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};
    write_bytes(dir.file("QP67CIKK.024"), earlier);
    r = run_program({kQp67, "--headless", "--dir", dir.path, "--script", dir.file("s.txt"), "--disk-limit", "10"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("could not write all of QP67CIKK.024 in " + dir.path +
                         ": the disk is full; the earlier file of that name is kept"),
              std::string::npos) << r.err;
    EXPECT_EQ(file_bytes(dir.file("QP67CIKK.024")), earlier);
    r = run_program({kQp67, "--headless", "--dir", dir.path, "--script", dir.file("s.txt")});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_GT(file_bytes(dir.file("QP67CIKK.024")).size(), earlier.size());
    EXPECT_EQ(r.err.find("could not"), std::string::npos) << r.err;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path))  // no fresh file left
        EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();

    // A save-name template that makes no DOS name (a space in it) fails as any save that
    // cannot be created does.
    std::vector<uint8_t> spaced = program;
    static const char kTemplate[] = "QP67CIKK.000";
    auto at = std::search(spaced.begin(), spaced.end(), kTemplate, kTemplate + sizeof kTemplate);
    ASSERT_NE(at, spaced.end());
    at[4] = ' ';
    write_bytes(dir.file("QP#67.EXE"), spaced);
    r = run_program({kQp67, "--headless", "--dir", dir.path, "--script", dir.file("s.txt")});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("qp67: cannot create QP67 IKK.024 in " + dir.path + ": that is not a DOS file name"),
              std::string::npos) << r.err;
}

// A stream that does not decode whole leaves no file and no changed file: a module is not
// written, so the good program file put back writes it at the next start; a save leaves the
// earlier save of its number as it was. Standard error names the file and the fault.
TEST_F(Damaged, ADamagedStreamLeavesNoFileAndNoChangedFile) {
    TempDir dir;
    ProgramFile f;
    std::string error;
    write_bytes(dir.file("QP#67.EXE"), program);
    ASSERT_TRUE(open_program_file(dir.file("QP#67.EXE"), f, error)) << error;
    const uint64_t module1 = f.archive_start + fixed_stream_offset(f.data, layout::kModule1);
    const uint64_t article = f.archive_start + item_offset(f.data, 24);
    // Module 1 moved to a stream behind the archive that decodes 100 bytes, then a match that
    // reaches before the first: before the check, those 100 bytes made a short module file.
    HandStream h;
    for (int i = 0; i < 100; ++i) h.literal(0x5A);
    h.match(3, 200);
    const std::vector<uint8_t> bad = h.end();
    std::vector<uint8_t> moved = program;
    moved.insert(moved.end(), bad.begin(), bad.end());
    uint8_t* table = moved.data() + (f.data.streams - f.bytes.data());
    auto put32 = [](uint8_t* at, uint32_t v) {
        for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
    };
    put32(table + 4 * layout::kBackOffset, static_cast<uint32_t>(-static_cast<int64_t>(f.archive_size + bad.size())));
    put32(table + 4 * layout::kModule1, static_cast<uint32_t>(f.archive_size));
    struct Case {
        const char* name;
        const std::vector<uint8_t>& file;
        uint64_t at;    // a byte changed in it, or none
        uint8_t value;  // its new value
        const char* fault;
    };
    const Case cases[] = {
        {"a bad literal mode", program, module1, 7, "bad literal mode"},
        {"a bad dictionary size", program, module1 + 1, 9, "bad dictionary size"},
        {"a fault behind decoded bytes", moved, 0, 0, "damaged data"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> damaged = c.file;
        if (c.at) damaged[c.at] = c.value;
        write_bytes(dir.file("QP#67.EXE"), damaged);
        unlink(dir.file("QP#67_1.S3M").c_str());
        auto r = run_program({kQp67, "--headless", "--dir", dir.path, "M"});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        struct stat st;
        EXPECT_NE(stat(dir.file("QP#67_1.S3M").c_str(), &st), 0);
        EXPECT_EQ(r.err, std::string("qp67: QP#67_1.S3M: its stream is damaged (") + c.fault + "); the file is not written\n");
    }
    write_bytes(dir.file("QP#67.EXE"), program);
    auto r = run_program({kQp67, "--headless", "--dir", dir.path, "M"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(file_bytes(dir.file("QP#67_1.S3M")) == sources->module1);

    // A save over an earlier one: the save mode's click on item 24, a one-line article.
    write_config(dir);
    const std::string script =
        "wait 10\nkey Enter\nwait 40\nkey Enter\nwait 60\nclick left 360 440\nwait 2\nclick left 400 165\nwait 2\n"
        "click left 360 440\nwait 2\nkey Esc\n";
    write_bytes(dir.file("s.txt"), {script.begin(), script.end()});
    const std::vector<uint8_t> earlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};
    write_bytes(dir.file("QP67CIKK.024"), earlier);
    std::vector<uint8_t> damaged = program;
    damaged[article] = 7;
    write_bytes(dir.file("QP#67.EXE"), damaged);
    r = run_program({kQp67, "--headless", "--dir", dir.path, "--script", dir.file("s.txt")});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "qp67: QP67CIKK.024: its stream is damaged (bad literal mode); nothing is saved\n");
    EXPECT_EQ(file_bytes(dir.file("QP67CIKK.024")), earlier);
}

}  // namespace
