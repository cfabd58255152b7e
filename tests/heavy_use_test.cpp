// Heavy use: a long scripted run of random keys, pointer moves and clicks over every screen,
// with music playing, ends holding what it held after the first thousand events: the same
// conventional memory, extended-memory blocks and open files, and no growth of the process.
// The events never quit (no Esc, no click on the quit button), so the script decides the end.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>

#include "tests/support/machine_fixture.h"
#include "tests/support/s3m_builder.h"

namespace {

const std::string kQp67 = QP_QP67;

std::string random_events(unsigned count, uint32_t seed, unsigned mark_after) {
    static const char* const kKeys[] = {"Up", "Down", "Left", "Right", "PgUp", "PgDn", "Home", "End", "Enter",
                                        "F1", "F2", "F3", "F10", "Space", "Tab", "a", "1"};
    std::mt19937 rng(seed);
    std::ostringstream s;
    s << "wait 10\nkey Enter\nwait 40\nkey Enter\nwait 40\n";
    for (unsigned i = 0; i < count; ++i) {
        if (i == mark_after) s << "memory\n";
        const unsigned what = rng() % 10;
        if (what < 6) {
            s << "key " << kKeys[rng() % (sizeof kKeys / sizeof *kKeys)] << "\n";
        } else {
            unsigned x = rng() % 640, y = rng() % 480;
            if (y >= 420 && x >= 416 && x < 484) x = 300;  // keep off the quit button
            if (what < 8) s << "move " << x << " " << y << "\n";
            else s << "click " << (what == 8 ? "left" : "right") << " " << x << " " << y << "\n";
        }
        s << "wait 2\n";
    }
    s << "memory\n";
    return s.str();
}

struct Memory {
    std::string data_end;
    unsigned xms = 0, files = 0;
    unsigned long rss_kb = 0;
};

bool parse_memory(const std::string& line, Memory& m) {
    // The line may follow other console output on the same line.
    const size_t at = line.find("memory data_end=");
    if (at == std::string::npos) return false;
    char data_end[16];
    if (std::sscanf(line.c_str() + at, "memory data_end=%15s xms_blocks=%u files_open=%u rss_kb=%lu", data_end, &m.xms,
                    &m.files, &m.rss_kb) != 4)
        return false;
    m.data_end = data_end;
    return true;
}

TEST(HeavyUse, RandomEventsOverEveryScreenLeaveMemoryAsItWas) {
    // QP_HEAVY_EVENTS raises the count for a longer run by hand.
    unsigned events = 100000;
    if (const char* n = std::getenv("QP_HEAVY_EVENTS")) events = static_cast<unsigned>(std::strtoul(n, nullptr, 10));
    TempDir dir;
    IssueSources sources = test_issue_sources();
    S3mLayout layout;
    layout.patterns = {{{0, 0, note(4, 0), 1, 64}, {16, 1, note(4, 4), 1, 48}, {32, 2, note(4, 7), 1, 32}}};
    layout.orders = {0, 0, 255};
    sources.module1 = build_s3m(layout);
    layout.orders = {0, 255};
    sources.module2 = build_s3m(layout);
    write_test_issue(dir, sources);
    write_config(dir, true, 0x67);  // with the hidden page, so every page is reached
    const std::string script = random_events(events, 67, 1000);
    write_bytes(dir.file("run.txt"), {script.begin(), script.end()});
    // Under AddressSanitizer freed memory is held back in a quarantine, which would show as
    // growth; without one the resident size means the same in both builds.
    setenv("ASAN_OPTIONS", "quarantine_size_mb=0", 1);
    auto r = run_program({kQp67, "--headless", "--dir", dir.path, "--script", dir.file("run.txt")}, dir.path);
    // The run ends when the script does, with the reader still going.
    ASSERT_EQ(r.exit_code, 3) << r.err;
    std::vector<Memory> marks;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        Memory m;
        if (parse_memory(line, m)) marks.push_back(m);
    }
    ASSERT_EQ(marks.size(), 2u) << r.out.substr(0, 2000);
    EXPECT_EQ(marks[1].data_end, marks[0].data_end);
    EXPECT_EQ(marks[1].xms, marks[0].xms);
    EXPECT_EQ(marks[1].files, marks[0].files);
    EXPECT_EQ(marks[1].files, 0u);
    EXPECT_LE(marks[1].rss_kb, marks[0].rss_kb + marks[0].rss_kb / 20 + 1024) << "the process grew";
    EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
}

}  // namespace
