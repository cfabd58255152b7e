// The file helpers: reads that refuse what is not a file without blocking, reads that stay
// inside a folder, and writes that replace only regular files and never follow a link.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <algorithm>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <sys/wait.h>
#include <tuple>
#include <sys/stat.h>
#include <unistd.h>

#include "base/files.h"
#include "tests/support/issue_fixture.h"

namespace {

// Lists a folder's entry names in sorted order, because readdir promises none and the tests
// compare against a literal list. A folder that cannot be opened gives an empty list, the same as
// an empty folder.
std::vector<std::string> folder_entries(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            // Other names that begin with a dot are kept, so a leftover hidden file would also
            // make a comparison fail.
            if (n != "." && n != "..") names.push_back(n);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(Files, WritesReplaceOnlyRegularFilesAndFollowNoLink) {
    TempDir dir;
    write_bytes(dir.file("victim"), {9, 9});
    write_bytes(dir.file("old"), {1, 2, 3});
    // Both links point at "victim", so a write that went through either one would turn its {9, 9}
    // into four 7s.
    ASSERT_EQ(symlink(dir.file("victim").c_str(), dir.file("link").c_str()), 0);
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0644), 0);
    ASSERT_EQ(mkdir(dir.file("folder").c_str(), 0755), 0);
    // A link planted at the name an earlier version wrote its temporary file to.
    ASSERT_EQ(symlink(dir.file("victim").c_str(), dir.file("new.partial").c_str()), 0);
    struct Case {
        const char* name;
        // The text expected after the path and ": ".
        const char* refusal;  // nullptr: written
    };
    const Case cases[] = {
        {"old", nullptr},
        {"new", nullptr},
        {"link", "a symbolic link; only a regular file is replaced"},
        {"fifo", "a FIFO; only a regular file is replaced"},
        {"folder", "a folder; only a regular file is replaced"},
        {"missing-folder/x", "No such file or directory"},
    };
    // One byte longer than "old" and different from it throughout, so neither a partial overwrite
    // nor the old content can match.
    const std::vector<uint8_t> data = {7, 7, 7, 7};
    // The cases share one folder and their results stay there: "new" is created by the second case
    // and so belongs in the final list, while "missing-folder" must not appear in it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        const bool ok = write_file_replacing(dir.file(c.name), data.data(), data.size(), error);
        if (!c.refusal) {
            EXPECT_TRUE(ok) << error;
            EXPECT_EQ(file_bytes(dir.file(c.name)), data);
        } else {
            EXPECT_FALSE(ok);
            EXPECT_EQ(error, dir.file(c.name) + ": " + c.refusal);
        }
    }
    EXPECT_EQ(file_bytes(dir.file("victim")), (std::vector<uint8_t>{9, 9}));
    // No temporary file is left behind, whether the write was made or refused.
    EXPECT_EQ(folder_entries(dir.path),
              (std::vector<std::string>{"fifo", "folder", "link", "new", "new.partial", "old", "victim"}));
}

// Begins a write, hands over data and aborts. The old content has to survive both the open write
// and the abort, and the folder may hold nothing extra afterwards.
TEST(Files, AnAbortedWriteLeavesTheOldFile) {
    TempDir dir;
    write_bytes(dir.file("keep"), {1, 2, 3});
    SafeWrite w;
    ASSERT_TRUE(safe_write_begin(w, dir.file("keep"))) << w.error;
    const uint8_t half[] = {5, 5};
    ASSERT_TRUE(safe_write_data(w, half, 2));
    // Checked while the write is still open: data already accepted must not be visible under the
    // final name.
    EXPECT_EQ(file_bytes(dir.file("keep")), (std::vector<uint8_t>{1, 2, 3}));
    safe_write_abort(w);
    EXPECT_EQ(file_bytes(dir.file("keep")), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(folder_entries(dir.path), (std::vector<std::string>{"keep"}));
}

// A write killed in the middle leaves its temporary file; the next write in that folder takes
// it away once it has lain a minute, and nothing else: not a write still going on (it holds its
// file locked), not a fresh one, not a file or a link or a folder or a FIFO of another name or
// kind.
TEST(Files, WhatAKilledWriteLeftIsTakenAwayAndNothingElse) {
    TempDir dir;
    write_bytes(dir.file("target"), {1});
    // Children that begin a write to `name`: one killed at once, one kept waiting mid-write.
    auto begin_in_child = [&](const std::string& name, bool kill_it, int* ready) {
        const pid_t pid = fork();
        if (pid == 0) {
            SafeWrite w;
            const uint8_t half[] = {7, 7, 7};
            if (!safe_write_begin(w, dir.file(name)) || !safe_write_data(w, half, 3)) _exit(1);
            if (kill_it) kill(getpid(), SIGKILL);
            if (write(ready[1], "x", 1) != 1) _exit(1);
            pause();
            _exit(0);
        }
        return pid;
    };
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t killed = begin_in_child("target", true, ready);
    int status = 0;
    ASSERT_EQ(waitpid(killed, &status, 0), killed);
    ASSERT_TRUE(WIFSIGNALED(status));
    const pid_t holder = begin_in_child("held", false, ready);
    char byte;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    std::vector<std::string> left;
    for (const auto& name : folder_entries(dir.path))
        if (name != "target") left.push_back(name);
    ASSERT_EQ(left.size(), 2u) << "the killed write and the waiting one each have a temporary file";
    const std::string killed_temp = left[0].rfind(".target.", 0) == 0 ? left[0] : left[1];
    const std::string held_temp = left[0].rfind(".held.", 0) == 0 ? left[0] : left[1];
    // Look-alikes, and what earlier versions left under the target's own name.
    write_bytes(dir.file(".target.89abcdef.tmp"), {2});   // an earlier version's: taken away
    write_bytes(dir.file(".other.89abcdef.tmp"), {3});    // an earlier version's of another name: kept
    write_bytes(dir.file(".target.notours.tmp"), {4});
    write_bytes(dir.file(".target.qp0123abcd.tmp.bak"), {5});
    write_bytes(dir.file(".fresh.qp11111111.tmp"), {6});
    write_bytes(dir.file("mine"), {8});
    ASSERT_EQ(symlink("mine", dir.file(".link.qp22222222.tmp").c_str()), 0);
    ASSERT_EQ(mkdir(dir.file(".folder.qp33333333.tmp").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo(dir.file(".fifo.qp44444444.tmp").c_str(), 0644), 0);
    const timespec old[2] = {{time(nullptr) - 120, 0}, {time(nullptr) - 120, 0}};
    for (const auto& name : folder_entries(dir.path))
        if (name != ".fresh.qp11111111.tmp") utimensat(AT_FDCWD, dir.file(name).c_str(), old, AT_SYMLINK_NOFOLLOW);

    std::string error;
    const uint8_t next[] = {9};
    ASSERT_TRUE(write_file_replacing(dir.file("target"), next, 1, error)) << error;
    auto entries = folder_entries(dir.path);
    kill(holder, SIGKILL);
    waitpid(holder, &status, 0);
    close(ready[0]);
    close(ready[1]);
    std::vector<std::string> kept = {".fresh.qp11111111.tmp", ".other.89abcdef.tmp", ".target.notours.tmp",
                                     ".target.qp0123abcd.tmp.bak", ".link.qp22222222.tmp", ".folder.qp33333333.tmp", ".fifo.qp44444444.tmp",
                                     held_temp, "mine", "target"};
    std::sort(kept.begin(), kept.end());
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, kept) << "taken away: " << killed_temp << " and .target.89abcdef.tmp only";
    EXPECT_EQ(file_bytes(dir.file("mine")), std::vector<uint8_t>{8});
}

TEST(Files, ReadsRefuseWhatIsNotAFileAtOnce) {
    TempDir dir;
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0644), 0);  // would block an ordinary open
    ASSERT_EQ(mkdir(dir.file("folder").c_str(), 0755), 0);
    // One byte over the limit of 99 passed below, so this regular file is refused for its size
    // alone.
    write_bytes(dir.file("big"), std::vector<uint8_t>(100, 1));
    const std::pair<std::string, std::string> cases[] = {
        {dir.file("fifo"), "a FIFO, not a file"},
        {dir.file("folder"), "a folder, not a file"},
        {"/dev/null", "a device, not a file"},
        {dir.file("missing"), "No such file or directory"},
        {dir.file("big"), "too large (100 bytes, at most 99)"},
    };
    for (const auto& [path, message] : cases) {
        std::vector<uint8_t> data;
        std::string error;
        EXPECT_FALSE(read_whole_file(path, data, error, 99));
        EXPECT_EQ(error, path + ": " + message);
    }
}

// The open behind every read tells a caller that maps it to a DOS error a missing name from
// one that is there but may not be read; a read at an offset says where the file ended.
TEST(Files, OpensKeepTheReasonAndReadsSayWhereTheFileEnded) {
    TempDir dir;
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0644), 0);
    write_bytes(dir.file("ten"), std::vector<uint8_t>(10, 7));
    ASSERT_EQ(symlink(dir.file("ten").c_str(), dir.file("link").c_str()), 0);
    // Path, whether a link may be followed, and the errno expected.
    const std::tuple<std::string, bool, int> cases[] = {
        {dir.file("missing"), true, ENOENT},
        {dir.file("fifo"), true, EINVAL},
        {dir.file("link"), false, EINVAL},  // a link where none is followed
    };
    for (const auto& [path, follow, code] : cases) {
        SCOPED_TRACE(path);
        uint64_t size = 0;
        std::string error;
        // Cleared so that a value left by an earlier call cannot pass for the one this open sets.
        errno = 0;
        EXPECT_EQ(open_regular(path, 99, size, error, follow), -1);
        EXPECT_EQ(errno, code);
        // rfind from position 0 can match only at the start, so this tests for a prefix.
        EXPECT_EQ(error.rfind(path + ": ", 0), 0u) << error;
    }
    uint64_t size = 0;
    std::string error;
    // The link refused above opens once following is allowed, and the size reported is that of its
    // ten-byte target.
    const int fd = open_regular(dir.file("link"), 99, size, error, true);
    ASSERT_GE(fd, 0) << error;
    EXPECT_EQ(size, 10u);
    uint8_t buffer[8];
    // Offset 2 plus 8 bytes ends exactly at byte 10, the end of the file, and succeeds. Offset 4
    // would need byte 12, and the message names that byte, not the file's size. "ten" here is only
    // the label put before messages.
    EXPECT_TRUE(read_exactly_at(fd, "ten", 2, buffer, 8, error)) << error;
    EXPECT_FALSE(read_exactly_at(fd, "ten", 4, buffer, 8, error));
    EXPECT_EQ(error, "ten: ends before byte 12");
    // Closed early to make the read itself fail. Opening anything before the next call could reuse
    // the descriptor number and spoil the check.
    close(fd);
    EXPECT_FALSE(read_exactly_at(fd, "ten", 0, buffer, 1, error));
    EXPECT_EQ(error, std::string("ten: ") + std::strerror(EBADF));
}

TEST(Files, ReadsInsideAFolderStayInside) {
    TempDir dir;
    const std::string src = dir.file("src");
    ASSERT_EQ(mkdir(src.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((src + "/sub").c_str(), 0755), 0);
    write_bytes(src + "/sub/a.txt", {'a'});
    // Lies beside the source folder, within reach of "../secret", "out" and "up/secret".
    write_bytes(dir.file("secret"), {'s'});
    // A relative target is resolved from the link's own folder, so this one stays inside.
    ASSERT_EQ(symlink("sub/a.txt", (src + "/inside").c_str()), 0);
    ASSERT_EQ(symlink(dir.file("secret").c_str(), (src + "/out").c_str()), 0);
    // Lets "up/secret" leave the folder without '..' in the name asked for, so checking the name's
    // text alone would miss it.
    ASSERT_EQ(symlink("..", (src + "/up").c_str()), 0);
    ASSERT_EQ(mkfifo((src + "/fifo").c_str(), 0644), 0);
    struct Case {
        const char* name;
        const char* message;  // nullptr: read
    };
    // "sub/../sub/a.txt" would end inside the folder but is still refused: '..' is judged by the
    // name, links by where they lead.
    const Case cases[] = {
        {"sub/a.txt", nullptr},
        {"inside", nullptr},
        {"sub/../sub/a.txt", "a file name may not climb out of the source folder with '..'"},
        {"../secret", "a file name may not climb out of the source folder with '..'"},
        {"/etc/passwd", "file names are relative to the source folder"},
        {"out", "a link that leads out of the source folder"},
        {"up/secret", "a link that leads out of the source folder"},
        {"fifo", "a FIFO, not a file"},
        {"sub", "a folder, not a file"},
        {"nothing", "No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> data;
        std::string error;
        const bool ok = read_file_inside(src, c.name, data, error);
        if (!c.message) {
            EXPECT_TRUE(ok) << error;
            EXPECT_EQ(data, (std::vector<uint8_t>{'a'}));
        } else {
            EXPECT_FALSE(ok);
            // Only part of the error is matched, so the wording around the reason may vary.
            EXPECT_NE(error.find(c.message), std::string::npos) << error;
            EXPECT_EQ(error.find("secret\n"), std::string::npos);
        }
    }
}

// What goes to a terminal keeps every character a person reads (UTF-8 included) and none that
// the terminal would act on: C0 controls, DEL, C1 controls (raw or as UTF-8) and bytes that are
// not UTF-8, each a '?'.
TEST(Files, PrintableTextHasNoControlCharacters) {
    const std::pair<std::string, std::string> cases[] = {
        {"/home/ann/QP#67.EXE", "/home/ann/QP#67.EXE"},
        {"mag\x1b]0;title\x07/x", "mag?]0;title?/x"},
        {"a\tb\nc\rd\x7f" "e", "a?b?c?d?e"},
        {"\xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5", "\xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5"},
        {"\xc2\x9b" "2J \xc2\x9f \xc2\xa0", "?2J ? \xc2\xa0"},  // U+009B is CSI; U+00A0 is a space that prints
        {"\x9b" "2J", "?2J"},                                     // a raw C1 byte
        {"\xc0\xaf \xe0\x80\xaf", "?? ???"},                      // overlong forms
        {"\xed\xa0\x80", "???"},                                  // a surrogate
        {"\xf4\x90\x80\x80", "????"},                             // past U+10FFFF
        {"end \xe2\x82", "end ??"},                               // cut short
        {std::string("nul\0x", 5), "nul?x"},
    };
    for (const auto& [text, shown] : cases) {
        SCOPED_TRACE(testing::PrintToString(text));
        EXPECT_EQ(printable(text), shown);
    }
}

}  // namespace
