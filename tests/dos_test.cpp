// The machine's DOS: file services confined to the magazine folder, console output, time.
#include <gtest/gtest.h>

#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "pc/machine.h"
#include "tests/support/issue_fixture.h"
#include "tests/support/machine_fixture.h"

namespace {

class Dos : public ::testing::Test {
protected:
    void SetUp() override {
        MachineOptions o;
        o.folder = dir.path;
        o.console_to_stdout = false;
        o.clock_start_cs = ((23 * 60 + 59) * 60 + 58) * 100 + 50;  // 23:59:58.50
        configure(o);
        start_machine(o);
    }
    virtual void configure(MachineOptions&) {}
    void TearDown() override { pc_shutdown(); }

    // Puts an ASCIIZ name in conventional memory and points ds:dx at it.
    Regs named(uint16_t ax, const std::string& name) {
        uint8_t* at = pc_ptr(0x2000, 0, 128);
        std::memcpy(at, name.c_str(), name.size() + 1);
        Regs r;
        r.ax = ax;
        r.ds = 0x2000;
        r.dx = 0;
        return r;
    }
    Regs call(Regs r) {
        pc_int(0x21, r);
        return r;
    }
    int create(const std::string& name) {
        Regs r = call(named(0x3C00, name));
        return r.cf ? -static_cast<int>(r.ax) : r.ax;
    }
    int open(const std::string& name, uint8_t mode = 0) {
        Regs r = call(named(static_cast<uint16_t>(0x3D00 | mode), name));
        return r.cf ? -static_cast<int>(r.ax) : r.ax;
    }
    unsigned write(int h, const std::string& data) {
        std::memcpy(pc_ptr(0x3000, 0, 0x1000), data.data(), data.size());
        Regs r;
        r.ax = 0x4000;
        r.bx = static_cast<uint16_t>(h);
        r.cx = static_cast<uint16_t>(data.size());
        r.ds = 0x3000;
        r = call(r);
        return r.cf ? 0 : r.ax;
    }
    std::string read(int h, unsigned count) {
        Regs r;
        r.ax = 0x3F00;
        r.bx = static_cast<uint16_t>(h);
        r.cx = static_cast<uint16_t>(count);
        r.ds = 0x3000;
        r = call(r);
        if (r.cf) return "<error>";
        return std::string(reinterpret_cast<char*>(pc_ptr(0x3000, 0, r.ax)), r.ax);
    }
    void close(int h) {
        Regs r;
        r.ax = 0x3E00;
        r.bx = static_cast<uint16_t>(h);
        call(r);
    }
    TempDir dir;
};

TEST_F(Dos, CreateWriteSeekReadClose) {
    int h = create("QP67CIKK.024");
    ASSERT_GE(h, 5);
    EXPECT_EQ(write(h, "hello, world"), 12u);
    close(h);
    EXPECT_EQ(file_bytes(dir.file("QP67CIKK.024")).size(), 12u);

    h = open("qp67cikk.024");  // DOS names are not case sensitive
    ASSERT_GE(h, 5);
    Regs r;
    r.ax = 0x4202;  // from the end, back 5
    r.bx = static_cast<uint16_t>(h);
    r.cx = 0xFFFF;
    r.dx = 0xFFFB;
    r = call(r);
    ASSERT_FALSE(r.cf);
    EXPECT_EQ(r.ax, 7);
    EXPECT_EQ(r.dx, 0);
    EXPECT_EQ(read(h, 100), "world");
    EXPECT_EQ(read(h, 100), "");  // end of file: 0 bytes
    close(h);
    r = Regs{};
    r.ax = 0x3F00;
    r.bx = static_cast<uint16_t>(h);
    EXPECT_TRUE(call(r).cf);  // closed handle
}

// Deleting (41h) takes a plain, writable file of the folder, in any case; never a link, a
// folder, a read-only file or a name that is not a DOS name.
TEST_F(Dos, DeletesOnlyPlainFilesOfTheFolder) {
    write_bytes(dir.file("plain.txt"), {'x'});
    write_bytes(dir.file("RO.TXT"), {'x'});
    chmod(dir.file("RO.TXT").c_str(), 0444);
    ASSERT_EQ(mkdir(dir.file("SUB").c_str(), 0755), 0);
    TempDir outside;
    write_bytes(outside.file("target.txt"), {'y'});
    ASSERT_EQ(symlink(outside.file("target.txt").c_str(), dir.file("LINK.TXT").c_str()), 0);
    struct Case {
        const char* name;
        bool deleted;
        const char* left;  // the host file that must (still) exist afterwards, or none
    };
    const Case cases[] = {
        {"PLAIN.TXT", true, nullptr},   {"RO.TXT", false, "RO.TXT"}, {"SUB", false, "SUB"},
        {"LINK.TXT", false, "LINK.TXT"}, {"../x", false, nullptr},    {"NONE.TXT", false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(!call(named(0x4100, c.name)).cf, c.deleted);
        if (c.left) {
            EXPECT_EQ(access(dir.file(c.left).c_str(), F_OK), 0);
        }
    }
    EXPECT_NE(access(dir.file("plain.txt").c_str(), F_OK), 0);
    EXPECT_TRUE(file_bytes(outside.file("target.txt")) == std::vector<uint8_t>{'y'});
}

TEST_F(Dos, OpensAFileOfAnyCaseOnTheHost) {
    write_bytes(dir.file("qp#67.exe"), {'M', 'Z'});
    int h = open("QP#67.EXE");
    ASSERT_GE(h, 5);
    EXPECT_EQ(read(h, 10), "MZ");
}

// Names are plain 8.3 names of the one folder: nothing else can be reached or written.
TEST_F(Dos, RefusesNamesOutsideTheFolder) {
    for (const char* name : {"../escape.txt", "SUB/FILE.TXT", "SUB\\FILE.TXT", "C:FILE.TXT", "..", "",
                             "TOOLONGNAME.TXT", "FILE.TEXT", "A.B.C", "/etc/passwd"}) {
        SCOPED_TRACE(name);
        testing::internal::CaptureStderr();
        EXPECT_LT(create(name), 0);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("qp67: cannot create"), std::string::npos) << err;  // as any failed create
        EXPECT_NE(err.find("not a DOS file name"), std::string::npos) << err;
        EXPECT_LT(open(name), 0);
    }
    EXPECT_NE(access("/tmp/escape.txt", F_OK), 0);
}

TEST_F(Dos, NeverFollowsLinks) {
    const std::string outside = dir.file("outside.txt");
    write_bytes(outside, {'k', 'e', 'e', 'p'});
    mkdir(dir.file("mag").c_str(), 0755);
    ASSERT_EQ(symlink(outside.c_str(), dir.file("mag/QP67CIKK.024").c_str()), 0);
    MachineOptions o;
    o.folder = dir.file("mag");
    o.console_to_stdout = false;
    start_machine(o);
    EXPECT_LT(create("QP67CIKK.024"), 0);
    EXPECT_LT(open("QP67CIKK.024"), 0);
    EXPECT_EQ(file_bytes(outside), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
}

TEST_F(Dos, AReadOnlyFileIsNotReplaced) {
    write_bytes(dir.file("QP#67_1.S3M"), {'o', 'l', 'd'});
    chmod(dir.file("QP#67_1.S3M").c_str(), 0444);
    EXPECT_EQ(create("QP#67_1.S3M"), -5);  // access denied
    EXPECT_EQ(open("QP#67_1.S3M", 2), -5);
    EXPECT_GE(open("QP#67_1.S3M", 0), 5);
    EXPECT_EQ(file_bytes(dir.file("QP#67_1.S3M")), (std::vector<uint8_t>{'o', 'l', 'd'}));
}

TEST_F(Dos, AWriteOfNoBytesCutsTheFileThere) {
    int h = create("CUT.TXT");
    write(h, "0123456789");
    Regs r;
    r.ax = 0x4200;
    r.bx = static_cast<uint16_t>(h);
    r.dx = 4;
    call(r);
    EXPECT_EQ(write(h, ""), 0u) << "it says it wrote nothing";
    close(h);
    EXPECT_EQ(file_bytes(dir.file("CUT.TXT")), (std::vector<uint8_t>{'0', '1', '2', '3'}));
}

TEST_F(Dos, ConsoleOutputDecodesCwi2) {
    uint8_t* text = pc_ptr(0x2000, 0, 64);
    const char message[] = "Nincs XMS Driver a mem\xA2ri\xA0" "ban!\r\n$";
    std::memcpy(text, message, sizeof message);
    Regs r;
    r.ax = 0x0900;
    r.ds = 0x2000;
    call(r);
    r = Regs{};
    r.ax = 0x0200;
    r.dx = 0x93;  // ő
    call(r);
    EXPECT_EQ(pc_console_text(), "Nincs XMS Driver a memóriában!\r\nő");
    // The BIOS teletype put the same characters on the text screen.
    EXPECT_EQ(pc_peek(0xB8000), 'N');
    EXPECT_EQ(pc_peek(0xB8000 + 2 * 80), 0x93);
}

TEST_F(Dos, TimeOfDayRunsFromTheStartTimeAcrossMidnight) {
    Regs r;
    r.ax = 0x2C00;
    r = call(r);
    EXPECT_EQ(r.cx, (23 << 8) | 59);
    EXPECT_EQ(r.dx, (58 << 8) | 50);
    pc_advance(2'000'000);  // two seconds later: 00:00:00.50
    r = Regs{};
    r.ax = 0x2C00;
    r = call(r);
    EXPECT_EQ(r.cx, 0);
    EXPECT_EQ(r.dx, 50);
}

// The BIOS data area a program can read beside DOS's clock: the tick count at 40:6Ch (18.2 a
// second since midnight, 1800B0h of them a day) and the byte at 40:70h, zero until the count
// has passed midnight, then set, and set it stays while the ticks go on.
TEST_F(Dos, TheBiosTickCountRollsOverAtMidnightAndSetsTheFlagBesideIt) {
    const auto ticks = [] { return uint32_t{pc_peek16(0x46C)} | uint32_t{pc_peek16(0x46E)} << 16; };
    pc_advance(1000);
    // 23:59:58.5 is 1.5 s before midnight: some 25 ticks short of 1800B0h (a day of ticks is
    // a tenth of a second short of 24 hours).
    EXPECT_GE(ticks(), 0x1800B0u - 28);
    EXPECT_LE(ticks(), 0x1800B0u - 23);
    EXPECT_EQ(pc_peek(0x470), 0) << "no midnight has passed";
    pc_advance(500'000);
    EXPECT_EQ(pc_peek(0x470), 0) << "a second before midnight";
    pc_advance(1'500'000);  // 00:00:00.5
    EXPECT_LE(ticks(), 13u);
    EXPECT_EQ(pc_peek(0x470), 1);
    const uint32_t after = ticks();
    pc_advance(200'000);
    EXPECT_GT(ticks(), after);
    EXPECT_EQ(pc_peek(0x470), 1) << "the flag outlives the next tick";
}

// Function 0Ch empties the type-ahead buffer, then reads as the function in AL does: a key
// typed after the call is the character in AL; an extended key is 0, its scan code coming from
// the next call of 08h.
TEST_F(Dos, FlushThenReadAnswersTheNextKeyInAl) {
    struct Typed {
        uint8_t character, scan;
    };
    static Typed typed;
    static bool pressed;
    HostInterface host{};
    host.waited = [](void*, bool for_input) {
        if (for_input && !pressed) pressed = pc_key_press(typed.character, typed.scan);
    };
    pc_set_host(&host);
    struct Case {
        uint8_t function;
        Typed key;
        uint8_t al;
    } cases[] = {
        {0x08, {'A', 0x1E}, 'A'},
        {0x07, {'z', 0x2C}, 'z'},
        {0x01, {'\r', 0x1C}, '\r'},
        {0x08, {0, 0x48}, 0},  // up arrow
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "AL " << int(c.function) << ", key " << int(c.key.character));
        ASSERT_TRUE(pc_key_press('x', 0x2D)) << "typed before the call";
        typed = c.key;
        pressed = false;
        Regs r;
        r.ax = static_cast<uint16_t>(0x0C00 | c.function);
        r = call(r);
        EXPECT_TRUE(pressed);
        EXPECT_EQ(r.ax & 0xFF, c.al);
        if (c.key.character == 0) {
            r = Regs{};
            r.ax = 0x0800;
            r = call(r);
            EXPECT_EQ(r.ax & 0xFF, c.key.scan);
        }
        EXPECT_EQ(pc_keys_waiting(), 0u);
    }
    pc_set_host(nullptr);
}

// A seek (42h) that would put the pointer before the start of the file or past 4 GiB fails with
// error 25 and leaves the pointer where it was.
TEST_F(Dos, ASeekOutOfRangeFailsAndKeepsThePointer) {
    write_bytes(dir.file("SEEK.DAT"), {'h', 'e', 'l', 'l', 'o', ',', ' ', 'w', 'o', 'r', 'l', 'd'});
    const int h = open("SEEK.DAT");
    ASSERT_GE(h, 5);
    const auto seek = [&](uint8_t method, uint32_t distance) {
        Regs r;
        r.ax = static_cast<uint16_t>(0x4200 | method);
        r.bx = static_cast<uint16_t>(h);
        r.cx = static_cast<uint16_t>(distance >> 16);
        r.dx = static_cast<uint16_t>(distance);
        return call(r);
    };
    const auto position = [&] {
        Regs r = seek(1, 0);
        EXPECT_FALSE(r.cf);
        return uint32_t{r.dx} << 16 | r.ax;
    };
    ASSERT_FALSE(seek(0, 7).cf);
    struct Case {
        const char* what;
        uint8_t method;
        uint32_t distance;
    } cases[] = {
        {"back 8 from the current position 7", 1, 0xFFFFFFF8},
        {"back 13 from the end of 12 bytes", 2, 0xFFFFFFF3},
        {"back 2 GiB from the current position", 1, 0x80000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Regs r = seek(c.method, c.distance);
        EXPECT_TRUE(r.cf);
        EXPECT_EQ(r.ax, 25);
        EXPECT_EQ(position(), 7u);
    }
    EXPECT_EQ(read(h, 100), "world");
    // 4 GiB less a byte is the farthest a pointer goes; a step on from there is refused.
    Regs r = seek(0, 0xFFFFFFFF);
    ASSERT_FALSE(r.cf);
    EXPECT_EQ(r.dx, 0xFFFF);
    EXPECT_EQ(r.ax, 0xFFFF);
    r = seek(1, 1);
    EXPECT_TRUE(r.cf);
    EXPECT_EQ(r.ax, 25);
    EXPECT_EQ(position(), 0xFFFFFFFFu);
    ASSERT_FALSE(seek(0, 0).cf);
    EXPECT_EQ(read(h, 5), "hello");
    close(h);
    EXPECT_EQ(file_bytes(dir.file("SEEK.DAT")).size(), 12u) << "a seek alone writes nothing";
}

TEST_F(Dos, TerminateEndsTheProcessWithItsCode) {
    int h = create("OPEN.TXT");
    ASSERT_GE(h, 5);
    Regs r;
    r.ax = 0x4C07;
    try {
        pc_int(0x21, r);
        FAIL() << "terminate returned";
    } catch (const ProcessEnded& e) {
        EXPECT_EQ(e.code, 7);
    }
    r = Regs{};
    r.ax = 0x3E00;
    r.bx = static_cast<uint16_t>(h);
    EXPECT_TRUE(call(r).cf);  // DOS closed the program's files
}

class FullDisk : public Dos {
    void configure(MachineOptions& o) override { o.disk_limit = 10; }
};

// DOS reports the bytes it could write; a file the program created and could not write in
// full is removed when it is closed, or when the program ends, and standard error says so. A
// file that was only opened keeps what it had.
TEST_F(FullDisk, WritesStopWhenTheDiskIsFullAndTheShortFileGoes) {
    testing::internal::CaptureStderr();
    int h = create("A.TXT");
    EXPECT_EQ(write(h, "123456"), 6u);
    EXPECT_EQ(write(h, "789abc"), 4u);
    EXPECT_EQ(write(h, "def"), 0u);
    EXPECT_NE(access(dir.file("A.TXT").c_str(), F_OK), 0);  // it takes its name at the close
    close(h);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(access(dir.file("A.TXT").c_str(), F_OK), 0);
    EXPECT_NE(err.find("qp67: could not write all of A.TXT in " + dir.path + ": the disk is full; the file is not kept"),
              std::string::npos) << err;

    testing::internal::CaptureStderr();
    h = create("B.TXT");
    EXPECT_EQ(write(h, "123456789abc"), 10u);  // A's bytes are free again
    Regs r;
    r.ax = 0x4C00;
    try {
        pc_int(0x21, r);
    } catch (const ProcessEnded&) {
    }
    testing::internal::GetCapturedStderr();
    EXPECT_NE(access(dir.file("B.TXT").c_str(), F_OK), 0);

    // B's bytes are free again too: 10 of these 12 fit.
    write_bytes(dir.file("C.TXT"), {'o', 'l', 'd'});
    testing::internal::CaptureStderr();
    h = open("C.TXT", 2);
    ASSERT_GE(h, 5);
    EXPECT_EQ(write(h, "new contents"), 10u);
    close(h);
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(file_bytes(dir.file("C.TXT")), (std::vector<uint8_t>{'n', 'e', 'w', ' ', 'c', 'o', 'n', 't', 'e', 'n'}));
    EXPECT_NE(err.find("could not write all of C.TXT"), std::string::npos) << err;
    EXPECT_EQ(err.find("not kept"), std::string::npos) << err;
}

}  // namespace
