// Stream extraction inside the machine: the program's read source and sinks, the article
// buffer, the saves and the progress sink, on a test issue loaded as DOS loads it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "archive/export.h"
#include "archive/extract.h"
#include "archive/tables.h"
#include "reader/article.h"
#include "pc/machine.h"
#include "startup/dos_calls.h"
#include "tests/support/corpus.h"
#include "tests/support/machine_fixture.h"

namespace {

class Extraction : public ::testing::Test {
protected:
    void load(const IssueSources& s) {
        std::string error;
        ASSERT_TRUE(start_machine_with_issue(dir, s, MachineOptions{}, error)) << error;
    }
    void TearDown() override { pc_shutdown(); }
    TempDir dir;
};

IssueSources small_issue() {
    IssueSources s;
    s.items.push_back({24, 1, sample_text(3083, 1)});
    s.items.push_back({25, 2, sample_pixels(100, 50, 2)});
    // Longer than the article buffer holds; the builder refuses such an article, so it is
    // stored as a picture, which the article load reads all the same.
    s.items.push_back({33, 2, sample_text(65535 + 4000, 3)});
    s.items.push_back({44, 1, sample_text(8192, 4)});          // an exact multiple of a block
    s.items.push_back({446, 2, random_bytes(9000, 5)});
    s.module1 = sample_text(8192, 6);
    s.module2 = sample_text(100, 7);
    return s;
}

TEST_F(Extraction, AnArticleLandsInTheBufferWithAZeroBehindIt) {
    auto s = small_issue();
    load(s);
    article_buffer[3083] = 0xEE;
    article_load(item_offset(issue, 24));
    EXPECT_EQ(article_fill, 3083);
    EXPECT_EQ(std::memcmp(article_buffer, s.items[0].data.data(), 3083), 0);
    EXPECT_EQ(article_buffer[3083], 0);
    EXPECT_EQ(program_handle, kNoHandle);  // the program file is closed again
}

// The buffer keeps one byte for the 0: a longer article is cut at 65,535 bytes.
TEST_F(Extraction, ALongerArticleIsCutNeverOverrun) {
    auto s = small_issue();
    load(s);
    const uint8_t canary = *(article_buffer + kArticleBufferSize);  // the next data area
    article_load(item_offset(issue, 33));
    EXPECT_EQ(article_fill, 65535);
    EXPECT_EQ(std::memcmp(article_buffer, s.items[2].data.data(), 65535), 0);
    EXPECT_EQ(article_buffer[65535], 0);
    EXPECT_EQ(*(article_buffer + kArticleBufferSize), canary);
    // A shorter article after it: stale bytes behind its 0 are never read.
    article_load(item_offset(issue, 24));
    EXPECT_EQ(article_fill, 3083);
    EXPECT_EQ(article_buffer[3083], 0);
}

TEST_F(Extraction, SavesWriteTheStreamsAsStored) {
    auto s = small_issue();
    load(s);
    save_article(24);
    save_picture(25);
    save_picture(446);
    EXPECT_TRUE(file_bytes(dir.file("QP67CIKK.024")) == s.items[0].data);
    EXPECT_TRUE(file_bytes(dir.file("QPPIC025.PCX")) == s.items[1].data);
    EXPECT_TRUE(file_bytes(dir.file("QPPIC446.PCX")) == s.items[4].data);
    save_article(24);  // again: the same file, the same content
    EXPECT_TRUE(file_bytes(dir.file("QP67CIKK.024")) == s.items[0].data);
}

// The progress sink prints a dot for every block, the empty last block of an output that is
// a multiple of 4,096 bytes included.
TEST_F(Extraction, ProgressDotsCountBlocks) {
    auto s = small_issue();
    load(s);
    extract_modules();
    EXPECT_EQ(pc_console_text(), "\r\nDecompressing moduls!\r\n1. ...\r\n2. .\r\nOk.");
    EXPECT_TRUE(file_bytes(dir.file("QP#67_1.S3M")) == s.module1);
    EXPECT_TRUE(file_bytes(dir.file("QP#67_2.S3M")) == s.module2);
}

// The module files are written, or found present at a later start, and no DOS file is left
// open behind them either way: a reader started again and again would run out of handles.
TEST_F(Extraction, NoFileIsLeftOpenBehindTheModules) {
    auto s = small_issue();
    load(s);
    extract_modules();
    EXPECT_EQ(pc_dos_files_open(), 0u) << "after writing them";
    extract_modules();
    EXPECT_EQ(pc_console_text(), "\r\nDecompressing moduls!\r\n1. ...\r\n2. .\r\nOk.Ok.");
    EXPECT_EQ(pc_dos_files_open(), 0u) << "after finding them present";
}

TEST_F(Extraction, WithoutTheProgramFileNothingIsDelivered) {
    auto s = small_issue();
    load(s);
    article_load(item_offset(issue, 24));
    ASSERT_NE(article_buffer[0], 0);
    // With nothing delivered the buffer reads as an empty article, not as the one before.
    std::remove(dir.file("QP#67.EXE").c_str());
    article_load(item_offset(issue, 24));
    EXPECT_EQ(article_fill, 0);
    EXPECT_EQ(article_buffer[0], 0);
    EXPECT_EQ(article_last_page, 0u);
    save_article(24);
    EXPECT_TRUE(file_bytes(dir.file("QP67CIKK.024")).empty());
}

}  // namespace

namespace {

// The page table holds 100 entries and the counter two digits: an article of more than 99
// pages is cut at the 99th, never written past the table.
TEST_F(Extraction, PageSplitCountsLineEndsAndStopsAtTheTable) {
    IssueSources s;
    struct Case {
        unsigned lines;
        unsigned last_page;
    };
    const Case cases[] = {{0, 0}, {19, 0}, {20, 1}, {45, 2}, {1979, 98}, {2500, 98}};
    unsigned index = 24;
    for (const auto& c : cases) {
        std::string text;
        for (unsigned i = 0; i < c.lines; ++i) text += "x\r\n";
        text += '\x1A';
        s.items.push_back({index++, 1, {text.begin(), text.end()}});
    }
    load(s);
    index = 24;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        article_load(item_offset(issue, index++));
        EXPECT_EQ(article_last_page, c.last_page);
        EXPECT_EQ(page_table[0], 0);
        if (c.last_page >= 1) {
            EXPECT_EQ(page_table[1], 20 * 3);  // behind the 20th line's CR LF
        }
        EXPECT_EQ(page_table[kPageTableEntries - 1], 0);  // entry 99 is never reached
    }
}

}  // namespace
