// The builder and qpmake: the program file's layout, the round trip from sources to extracted
// streams, and the tools' errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <sys/stat.h>
#include <unistd.h>
#include <tuple>

#include "archive/explode.h"
#include "tests/support/issue_fixture.h"
#include "tests/support/s3m_builder.h"
#include "tools/qpmake/art.h"
#include "text/reader.h"

namespace {

const std::string kQpmake = QP_QPMAKE;

// Turns "key: value" lines into a map. A line is split at its first ": ", so "items: 5" becomes
// facts["items"] = "5". A line without ": " is passed over, and of two lines with the same key the
// later one wins.
std::map<std::string, std::string> parse_info(const std::string& text) {
    std::map<std::string, std::string> facts;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        std::string line = text.substr(at, end - at);
        size_t colon = line.find(": ");
        if (colon != std::string::npos) facts[line.substr(0, colon)] = line.substr(colon + 2);
        // A last line without a newline gives npos as its end. Adding 1 to that would wrap to 0
        // and read the text again without end, so the text's size is taken instead.
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return facts;
}

// One packed test issue serves the whole suite: packing it is the slow part.
class BuiltIssue : public ::testing::Test {
protected:
    // gtest calls this once before the suite's first test, and TearDownTestSuite once after its
    // last. A failure to write the file leaves shared_path empty, which SetUp checks before a test
    // uses it.
    static void SetUpTestSuite() {
        shared_dir = new TempDir;
        shared_sources = new IssueSources(test_issue_sources());
        shared_path = write_test_issue(*shared_dir, *shared_sources);
    }
    static void TearDownTestSuite() {
        delete shared_dir;
        delete shared_sources;
    }
    // Runs before each test on a new fixture object. The test gets its own copy of the sources and
    // opens the packed file anew, so changing sources or file.bytes in one test does not disturb
    // the next.
    void SetUp() override {
        ASSERT_FALSE(shared_path.empty());
        sources = *shared_sources;
        path = shared_path;
        std::string error;
        ASSERT_TRUE(open_program_file(path, file, error)) << error;
    }
    static inline TempDir* shared_dir = nullptr;
    static inline IssueSources* shared_sources = nullptr;
    static inline std::string shared_path;
    // The compressed length of the stream at `offset`.
    size_t packed_length(uint64_t offset) {
        std::vector<uint8_t> out;
        std::string error;
        size_t packed = 0;
        EXPECT_TRUE(extract_stream(file, offset, out, error, &packed)) << error;
        return packed;
    }
    TempDir dir;  // for each test's own outputs
    IssueSources sources;
    std::string path;
    ProgramFile file;
};

// Follows the archive from front to back: a stream's start plus its packed_length must give the
// next start, so a gap or an overlap shows at the pair where it happens. The order is the mark,
// items, background, cel bank, titles, modules and intro.
TEST_F(BuiltIssue, ArchiveRegionsLieBackToBackBehindTheLoadImage) {
    const auto& d = file.data;
    const uint8_t* archive = file.bytes.data() + file.archive_start;
    EXPECT_EQ(file.archive_start, file.mz.header_size + uint64_t{file.mz.load_image_size});
    // The program data holds the archive's place as a negative distance from the end of the file.
    // With nothing behind the archive, that is minus the archive's size.
    EXPECT_EQ(archive_back_offset(d), -static_cast<int64_t>(file.archive_size));
    EXPECT_EQ(std::string(archive, archive + 2), "QP");
    // Offsets count from the archive's start, where the two-byte mark lies, so item 24, the first
    // one stored, is at 2. No stream can start at 0, which leaves 0 free to mean that a menu line
    // has no item.
    EXPECT_EQ(item_offset(d, 24), 2u);  // the first stream follows the mark
    EXPECT_EQ(item_kind(d, 24), 1);
    EXPECT_EQ(item_kind(d, 25), 2);
    EXPECT_EQ(item_kind(d, 446), 2);
    EXPECT_EQ(item_kind(d, 454), 0);
    EXPECT_EQ(item_offset(d, 0), 0u);

    // Item streams back to back in index order, the background behind the last one, then
    // the cel bank with its own mark.
    std::vector<uint32_t> starts;
    for (unsigned i = 0; i < 487; ++i) {
        // Kind and offset must agree on each of the 487 menu lines: one is 0 exactly when the
        // other is. Otherwise a line would name an item without a stream, or a stream without a
        // kind.
        EXPECT_EQ(item_kind(d, i) == 0, item_offset(d, i) == 0) << i;
        if (item_kind(d, i)) starts.push_back(item_offset(d, i));
    }
    // The background's start closes the list, so the loop below also checks where the last item's
    // stream ends.
    starts.push_back(fixed_stream_offset(d, layout::kBackground));
    for (size_t i = 0; i + 1 < starts.size(); ++i) EXPECT_EQ(starts[i] + packed_length(starts[i]), starts[i + 1]);
    const uint32_t cel_bank = fixed_stream_offset(d, layout::kCelBank);
    EXPECT_EQ(starts.back() + packed_length(starts.back()), cel_bank);
    EXPECT_EQ(std::string(archive + cel_bank, archive + cel_bank + 2), "QP");

    ASSERT_EQ(d.cel_count, 2u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(cel_entry(d, 0)), 12), "UJ      .CEL");
    // A cel's offset counts from the cel bank, not from the archive: the first cel lies at 2,
    // behind the bank's own mark. last_cel below adds the bank's offset to get a place in the
    // archive.
    EXPECT_EQ(layout::get32(cel_entry(d, 0) + 12), 2u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(cel_entry(d, 1)), 12), "MUSIC   .CEL");
    uint32_t last_cel = cel_bank + layout::get32(cel_entry(d, 1) + 12);

    // Titles, modules and intro follow in order; the intro ends at the last byte of the file.
    const layout::FixedStream order[] = {layout::kTitle1, layout::kTitle2, layout::kModule1,
                                         layout::kModule2, layout::kIntro};
    uint64_t expected = last_cel + packed_length(last_cel);
    for (auto which : order) {
        EXPECT_EQ(fixed_stream_offset(d, which), expected) << which;
        expected = fixed_stream_offset(d, which) + packed_length(fixed_stream_offset(d, which));
    }
    EXPECT_EQ(expected, file.archive_size);
}

TEST_F(BuiltIssue, FileNamesFollowTheFixedStreamTable) {
    const char* expected[] = {"QP#67.EXE", "QP#67_1.S3M", "QP#67_2.S3M", "QP#67.CFG", "QP67CIKK.000", "QPPIC000.PCX"};
    for (unsigned i = 0; i < 6; ++i) EXPECT_STREQ(file.data.names[i], expected[i]);
    EXPECT_EQ(file.data.menu_size, 487u * 33);
}

TEST_F(BuiltIssue, InfoListsTheFacts) {
    auto r = run_program({kQpmake, "info", path});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    auto facts = parse_info(r.out);
    EXPECT_EQ(facts["file_size"], std::to_string(file.bytes.size()));
    EXPECT_EQ(facts["header_size"], "512");
    EXPECT_EQ(facts["archive_start"], std::to_string(file.archive_start));
    EXPECT_EQ(facts["archive_size"], std::to_string(file.archive_size));
    // operator[] gives an empty string for a key that info did not print, and substr(0, 2) of that
    // is empty too, so a missing line fails the comparison instead of throwing.
    EXPECT_EQ(facts["menu_background"].substr(0, 2), "0x");
    for (const char* key : {"cel_bank", "title1", "title2", "module1", "module2", "intro"}) EXPECT_TRUE(facts.count(key)) << key;
    // menu_lines counts lines with and without an item; items counts the five that hold one: 24,
    // 33 and 445 are articles, 25 and 446 pictures.
    EXPECT_EQ(facts["menu_lines"], "487");
    EXPECT_EQ(facts["items"], "5");
    EXPECT_EQ(facts["articles"], "3");
    EXPECT_EQ(facts["pictures"], "2");
    EXPECT_EQ(facts["cels"], "2");
}

TEST_F(BuiltIssue, ListShowsEveryItemWithItsTitle) {
    auto r = run_program({kQpmake, "list", path});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The listing is compared whole: index, kind, offset in capital hexadecimal, decoded size and
    // title, with tabs between them. The accented title is UTF-8 here, so the tool has to turn the
    // menu's stored bytes into UTF-8 to match.
    EXPECT_EQ(r.out,
              "24\tarticle\t0x2\t" + std::to_string(sources.items[0].data.size()) + "\tFirst article\n"
              "25\tpicture\t0x" + [&] { char b[16]; snprintf(b, sizeof b, "%X", item_offset(file.data, 25)); return std::string(b); }() +
              "\t64000\tA picture\n" +
              [&] {
                  std::string rest;
                  for (unsigned i : {33u, 445u, 446u}) {
                      char b[64];
                      snprintf(b, sizeof b, "%u\t%s\t0x%X\t", i, item_kind(file.data, i) == 1 ? "article" : "picture",
                               item_offset(file.data, i));
                      rest += b;
                      for (const auto& it : sources.items) if (it.index == i) rest += std::to_string(it.data.size());
                      rest += i == 33 ? "\tKáröm és töltés\n" : i == 445 ? "\tHidden article\n" : "\tHidden picture\n";
                  }
                  return rest;
              }());
}

// Every stream extracted through the tool equals its source byte for byte.
TEST_F(BuiltIssue, ExtractGivesBackEverySource) {
    struct Case {
        std::vector<std::string> what;
        const std::vector<uint8_t>* expected;
    };
    std::vector<Case> cases;
    for (const auto& item : sources.items) cases.push_back({{"--item", std::to_string(item.index)}, &item.data});
    cases.push_back({{"--cel", "UJ"}, &sources.cels[0].data});
    // The bank stores this cel as MUSIC.CEL, so the lookup has to ignore case and do without the
    // extension.
    cases.push_back({{"--cel", "music"}, &sources.cels[1].data});
    cases.push_back({{"--stream", "background"}, &sources.background});
    cases.push_back({{"--stream", "title1"}, &sources.title1});
    cases.push_back({{"--stream", "title2"}, &sources.title2});
    cases.push_back({{"--stream", "module1"}, &sources.module1});
    cases.push_back({{"--stream", "module2"}, &sources.module2});
    cases.push_back({{"--stream", "intro"}, &sources.intro});
    cases.push_back({{"--offset", "0x2"}, &sources.items[0].data});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what[0] + " " + c.what[1]);
        std::string out = dir.file("out.bin");
        auto r = run_program({kQpmake, "extract", path, c.what[0], c.what[1], "-o", out});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_TRUE(file_bytes(out) == *c.expected);
    }
}

// Failures say what is wrong in one line, exit non-zero and leave a good output file alone.
TEST_F(BuiltIssue, ErrorsLeaveTheOutputAlone) {
    const std::string out = dir.file("good.bin");
    write_bytes(out, {1, 2, 3});
    std::vector<uint8_t> damaged = file.bytes;
    // Only 100 bytes of item 33 remain, so the archive is shorter than the program data says. The
    // file is then refused as a whole: even item 24, which lies before the cut, cannot be
    // extracted.
    damaged.resize(file.archive_start + item_offset(file.data, 33) + 100);  // cut inside item 33
    write_bytes(dir.file("damaged.exe"), damaged);
    write_bytes(dir.file("text.txt"), {'h', 'e', 'l', 'l', 'o'});
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    // Item 487 is one past the last menu line, item 30 is in range but empty, FFFFFF lies beyond
    // the archive, and offset 3 is inside it but one byte into item 24's stream, so decoding
    // starts at a wrong header. The loop adds "-o" and the output name to each row.
    const Case cases[] = {
        {{"extract", dir.file("missing.exe"), "--item", "24"}, "No such file"},
        {{"extract", dir.file("text.txt"), "--item", "24"}, "not a DOS program file"},
        {{"extract", path, "--offset", "FFFFFF"}, "outside the archive"},
        {{"extract", path, "--item", "30"}, "holds no article or picture"},
        {{"extract", path, "--item", "487"}, "0 to 486"},
        {{"extract", path, "--cel", "NOSUCH"}, "no cel named NOSUCH"},
        {{"extract", path, "--stream", "title3"}, "--stream takes"},
        {{"extract", dir.file("damaged.exe"), "--item", "24"}, "its archive does not fit behind the load image"},
        {{"extract", path, "--offset", "3"}, "damaged stream"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        std::vector<std::string> argv = {kQpmake};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        argv.push_back("-o");
        argv.push_back(out);
        auto r = run_program(argv);
        EXPECT_NE(r.exit_code, 0);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(file_bytes(out), (std::vector<uint8_t>{1, 2, 3}));
    }
}

// A damaged item is listed and marked, and every other item is listed all the same, as the
// reader shows every title; the exit status then says that something is wrong. A listing or
// the facts that standard output cannot take fail instead of looking whole.
TEST_F(BuiltIssue, ListMarksDamagedItemsAndOutputThatCannotBeWrittenFails) {
    std::vector<uint8_t> damaged = file.bytes;
    // The file keeps its length, so it still opens. The changed byte is the second of the stream,
    // which names the dictionary size, so only this item fails to decode.
    damaged[file.archive_start + item_offset(file.data, 33) + 1] = 9;  // no dictionary size of the format
    write_bytes(dir.file("damaged.exe"), damaged);
    auto r = run_program({kQpmake, "list", dir.file("damaged.exe")});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 5) << r.out;
    EXPECT_NE(r.out.find("\t" + std::to_string(sources.items[0].data.size()) + "\tFirst article\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("33\tarticle\t"), std::string::npos);
    EXPECT_NE(r.out.find("\tdamaged\tK"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\tHidden picture\n"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("qpmake: item 33: damaged stream"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("damaged.exe: 1 item is damaged\n"), std::string::npos) << r.err;
    for (const char* command : {"info", "list"}) {
        SCOPED_TRACE(command);
        // On Linux each write to /dev/full fails for lack of space. A shell does the redirection
        // because run_program collects standard output itself. The failure may surface as late as
        // the last flush, so the tool has to check that too before it exits with 0.
        auto full = run_program({"/bin/sh", "-c", kQpmake + " " + command + " '" + path + "' > /dev/full"});
        EXPECT_EQ(full.exit_code, 1);
        EXPECT_NE(full.err.find("qpmake: standard output: No space left on device"), std::string::npos) << full.err;
    }
}

// An output that is not a regular file is refused and left as it was: a device, a link, a
// folder, a FIFO (which would otherwise block the write).
TEST_F(BuiltIssue, OutputsThatAreNotFilesAreRefused) {
    write_bytes(dir.file("victim"), {9});
    // A tool that followed the link would write over victim, so victim's bytes are checked after
    // the loop as well as the message.
    ASSERT_EQ(symlink(dir.file("victim").c_str(), dir.file("link").c_str()), 0);
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0644), 0);
    const std::pair<std::string, std::string> cases[] = {
        {"/dev/null", "/dev/null: a device; only a regular file is replaced"},
        {dir.file("link"), dir.file("link") + ": a symbolic link; only a regular file is replaced"},
        {dir.path, dir.path + ": a folder; only a regular file is replaced"},
        {dir.file("fifo"), dir.file("fifo") + ": a FIFO; only a regular file is replaced"},
    };
    for (const auto& [out, message] : cases) {
        auto r = run_program({kQpmake, "extract", path, "--item", "24", "-o", out});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.err, "qpmake: " + message + "\n");
    }
    EXPECT_EQ(file_bytes(dir.file("victim")), (std::vector<uint8_t>{9}));
    // Renaming a new file over the output would turn /dev/null into a regular file when the tests
    // run as root, so the test makes sure that it is still a character device.
    struct stat st;
    ASSERT_EQ(stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

// Bytes appended behind the archive move the archive start with them: the archive must end
// at the end of the file.
TEST_F(BuiltIssue, AppendedBytesAreIgnoredAndBytesInFrontMoveTheArchiveStart) {
    // Bytes behind the archive: it stays behind the load image, where its regions are.
    std::vector<uint8_t> longer = file.bytes;
    // Counting back from the end of this file would land ten bytes behind the true start. The
    // place behind the load image still holds the archive, so it is kept and the ten bytes are
    // reported as appended.
    longer.insert(longer.end(), 10, 0);
    write_bytes(dir.file("longer.exe"), longer);
    ProgramFile moved;
    std::string error;
    ASSERT_TRUE(open_program_file(dir.file("longer.exe"), moved, error)) << error;
    EXPECT_EQ(moved.archive_start, file.archive_start);
    EXPECT_EQ(moved.archive.appended, 10u);
    // Bytes in front of it: it is found from the file's end, as the format says.
    std::vector<uint8_t> gap = file.bytes;
    // Now the place behind the load image holds ten zeros and the archive begins after them.
    // Counting back from the file's end still finds it, ten bytes further on, and nothing counts
    // as appended.
    gap.insert(gap.begin() + static_cast<long>(file.archive_start), 10, 0);
    write_bytes(dir.file("gap.exe"), gap);
    ASSERT_TRUE(open_program_file(dir.file("gap.exe"), moved, error)) << error;
    EXPECT_EQ(moved.archive_start, file.archive_start + 10);
    EXPECT_EQ(moved.archive.appended, 0u);
    EXPECT_FALSE(moved.archive.unclear);
}

// Sources as stored (a menu and an article in the reader's bytes) and binary ones come back out
// of the program file byte for byte.
TEST(Builder, BuildsFromASourceFolderAndRoundTrips) {
    TempDir dir;
    const std::string src = dir.file("src");
    ASSERT_EQ(run_program({kQpmake, "new", src}).exit_code, 0);
    mkdir((src + "/a").c_str(), 0755);
    auto s = test_issue_sources();
    std::vector<uint8_t> picture, cel, font;
    ASSERT_TRUE(make_art("picture-plasma", font, picture));
    ASSERT_TRUE(make_art("cel-disk", font, cel));
    S3mLayout layout;
    layout.speed = 3;
    std::vector<uint8_t> module = build_s3m(layout);
    write_bytes(src + "/menu.bin", s.menu);
    write_bytes(src + "/a/first.txt", s.items[0].data);
    write_bytes(src + "/a/pic.pcx", picture);
    write_bytes(src + "/a/uj.cel", cel);
    write_bytes(src + "/a/m1.s3m", module);
    auto m = file_bytes(src + "/issue.txt");
    std::string manifest(m.begin(), m.end());
    manifest.resize(manifest.find("\n# Pictures and cels of your own"));  // the skeleton's core
    for (const char* line : {"menu-text     menu.txt\n", "cel UJ        art:cel-uj\n", "module1       art:module-calm\n",
                             "article-text 24 articles/welcome.txt wrap\n", "picture      25 art:picture-fractal\n",
                             "article-text 26 articles/writing.txt\n"}) {
        // An entry given twice is an error, so the skeleton's lines for what the test brings
        // itself are taken out first. The literals repeat the skeleton's spacing exactly; if `new`
        // lays out its columns differently, this assertion names the line.
        ASSERT_NE(manifest.find(line), std::string::npos) << line;
        manifest.erase(manifest.find(line), std::strlen(line));
    }
    manifest +=
        "menu menu.bin\n"
        "article 24 a/first.txt   # the first article\n"
        "picture 25 a/pic.pcx\n"
        "article-text 33 articles/writing.txt\n"
        "article-text 445 articles/writing.txt\n"
        "picture 446 a/pic.pcx\n"
        "cel UJ a/uj.cel\n"
        "module1 a/m1.s3m\n";
    write_bytes(src + "/issue.txt", {manifest.begin(), manifest.end()});
    const std::string out = dir.file("QP#67.EXE");
    auto r = run_program({kQpmake, "build", src, "-o", out});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The stored menu has titles on the hidden page only, behind ten pages without an item.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 12) << r.err;
    EXPECT_NE(r.err.find("issue.txt:20:14: warning: item 445 lies on the hidden page (page 12)"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("menu.bin:401:1: warning: contents page 11 of 11 holds no item"), std::string::npos) << r.err;
    // The braces need one tuple type for all rows, so each vector pointed to must be non-const;
    // making module const, for example, would stop this from compiling.
    for (auto [what, value, expected] : {std::tuple{"--item", "24", &s.items[0].data},
                                         std::tuple{"--item", "25", &picture},
                                         std::tuple{"--cel", "UJ", &cel},
                                         std::tuple{"--stream", "module1", &module}}) {
        auto e = run_program({kQpmake, "extract", out, what, value, "-o", dir.file("x")});
        ASSERT_EQ(e.exit_code, 0) << e.err;
        EXPECT_TRUE(file_bytes(dir.file("x")) == *expected) << what << " " << value;
    }
}

TEST(Builder, RejectsBadSourcesNamingTheLine) {
    struct Case {
        const char* manifest;
        const char* message;
    };
    // A manifest this short also lacks required entries, so stderr holds further problems and a
    // row asks only that its own message is among them. In "issue.txt:1:12" column 12 is where
    // missing.txt starts. Items 22 and 39 are rows 2 and 19 of their column; item 5 is on the
    // first page's left side, which takes no items.
    const Case cases[] = {
        {"article 24 missing.txt\n", "issue.txt:1:12: "},
        {"\n\nfrobnicate x\n", "issue.txt:3:1: unknown keyword 'frobnicate'"},
        {"article 22 t.txt\n", "item 22: lies on a heading row"},
        {"article 39 t.txt\n", "item 39: lies on a heading row"},
        {"article 5 t.txt\n", "item 5: lies on a heading row"},
        {"article 24 t.txt\narticle 24 t.txt\n", "item 24: given twice"},
        {"article 500 t.txt\n", "index out of range"},
        {"article 24 big.txt\n", "at most 65535"},
        {"cel TOOLONGNAME t.txt\n", "names are 1 to 8"},
        {"menu bad.txt\n", "menu text"},
        {"title1 /etc/passwd\n", "relative to the source folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.manifest);
        TempDir dir;
        write_bytes(dir.file("t.txt"), {'x'});
        write_bytes(dir.file("big.txt"), std::vector<uint8_t>(65536, 'x'));
        write_bytes(dir.file("bad.txt"), {'s', 'h', 'o', 'r', 't', '\r', '\n'});
        std::string m = c.manifest;
        write_bytes(dir.file("issue.txt"), {m.begin(), m.end()});
        auto r = run_program({kQpmake, "build", dir.path, "-o", dir.file("out.exe")});
        EXPECT_NE(r.exit_code, 0);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(file_bytes(dir.file("out.exe")).size(), 0u);
    }
}

TEST(Qpmake, ImplodeAndExplodeRawStreams) {
    TempDir dir;
    std::vector<uint8_t> data(20000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * i >> 7);
    write_bytes(dir.file("in"), data);
    ASSERT_EQ(run_program({kQpmake, "implode", dir.file("in"), dir.file("packed")}).exit_code, 0);
    auto packed = file_bytes(dir.file("packed"));
    EXPECT_EQ(packed[0], 0);
    EXPECT_EQ(packed[1], 6);
    ASSERT_EQ(run_program({kQpmake, "explode", dir.file("packed"), dir.file("back")}).exit_code, 0);
    EXPECT_TRUE(file_bytes(dir.file("back")) == data);
    packed.resize(packed.size() / 2);
    write_bytes(dir.file("cut"), packed);
    auto r = run_program({kQpmake, "explode", dir.file("cut"), dir.file("back")});
    EXPECT_NE(r.exit_code, 0);
    EXPECT_NE(r.err.find("ends before its end code"), std::string::npos) << r.err;
    // back still holds the result of the first explode: the failed one must not replace it with
    // the half that it could decode.
    EXPECT_TRUE(file_bytes(dir.file("back")) == data);
}

// Help and version come from the command table; a usage error exits 2 with one line, a failure 1.
TEST(Qpmake, HelpVersionAndUsageErrors) {
    auto help = run_program({kQpmake, "--help"});
    EXPECT_EQ(help.exit_code, 0);
    for (const char* line : {"  extract FILE WHAT -o OUT", "  check SRC ", "  new DIR ", "  --version "})
        EXPECT_NE(help.out.find(line), std::string::npos) << line;
    auto version = run_program({kQpmake, "--version"});
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_EQ(version.out.rfind("qpmake ", 0), 0u) << version.out;
    TempDir dir;
    write_bytes(dir.file("in"), {1, 2, 3});
    // Files such as a, b and f need not exist, because exit 2 means that the arguments themselves
    // were refused. build and implode do not take "-" as output, while explode and extract do. The
    // empty row, with no command at all, is left out of the one-line check below.
    const std::vector<std::string> usage_errors[] = {
        {},
        {"frob"},
        {"build", dir.path},
        {"build", dir.path, "-o", "-"},
        {"check"},
        {"new"},
        {"info"},
        {"list", "a", "b"},
        {"extract", "f", "--item"},
        {"extract", "f", "--colour", "1", "-o", "x"},
        {"extract", "f", "--item", "24", "-o", "x", "--limit", "many"},
        {"implode", dir.file("in"), "-"},
        {"explode", dir.file("in")},
    };
    for (const auto& args : usage_errors) {
        std::vector<std::string> argv = {kQpmake};
        argv.insert(argv.end(), args.begin(), args.end());
        auto r = run_program(argv);
        EXPECT_EQ(r.exit_code, 2) << (args.empty() ? "" : args[0]) << "\n" << r.err;
        if (!args.empty()) {
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        }
    }
}

// explode and extract stream to standard output with "-" and stop at the stated limit.
TEST(Qpmake, StreamsToStandardOutputAndStopsAtTheLimit) {
    TempDir dir;
    std::vector<uint8_t> data(100000, 'a');
    write_bytes(dir.file("in"), data);
    ASSERT_EQ(run_program({kQpmake, "implode", dir.file("in"), dir.file("packed")}).exit_code, 0);
    auto whole = run_program({kQpmake, "explode", dir.file("packed"), "-"});
    ASSERT_EQ(whole.exit_code, 0) << whole.err;
    EXPECT_TRUE(std::vector<uint8_t>(whole.out.begin(), whole.out.end()) == data);
    write_bytes(dir.file("out"), {1, 2, 3});
    // The stream decodes to 100,000 bytes, twice the limit, so decoding has to stop on the way;
    // out must keep its three old bytes.
    auto limited = run_program({kQpmake, "explode", dir.file("packed"), dir.file("out"), "--limit", "50000"});
    EXPECT_EQ(limited.exit_code, 1);
    EXPECT_EQ(limited.err, "qpmake: " + dir.file("packed") + ": the stream decodes to more than 50000 bytes; stopped there\n");
    EXPECT_EQ(file_bytes(dir.file("out")), (std::vector<uint8_t>{1, 2, 3}));
}

}  // namespace

namespace {

// The safe writer keeps the mode of the file it replaces: unlocking a read-only configuration
// leaves it read-only, and one of the user's own mode keeps that mode.
TEST(Qpmake, UnlockKeepsTheConfigurationsMode) {
    // 0444 has no write bit, so an ordinary user cannot open the file for writing and the tool has
    // to replace it. 0640 differs from the mode that a new file commonly gets, so it shows that
    // the old mode is carried over.
    for (mode_t mode : {0444, 0640}) {
        SCOPED_TRACE(mode);
        TempDir dir;
        // Byte 4 is the one that start-up keeps as hidden_page_byte. It is 0 here and must read
        // 67h after the unlock.
        write_bytes(dir.file("QP#67.CFG"), {3, 1, 0x2E, 0x00, 0});
        ASSERT_EQ(chmod(dir.file("QP#67.CFG").c_str(), mode), 0);
        auto r = run_program({QP_QPMAKE, "unlock", dir.path});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(file_bytes(dir.file("QP#67.CFG")).at(4), 0x67);
        struct stat st;
        ASSERT_EQ(stat(dir.file("QP#67.CFG").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, mode);
    }
}

}  // namespace
