// The edges of the program file's own checks that the issue tests never reach: MZ headers that
// are damaged in one field, and a load image that holds the directory's mark and nothing more.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "data/issue_data.h"
#include "data/layout.h"

namespace {

// Builds a 32-byte header, zero but for the signature and the fields the tests vary or read back.
// It is longer than the 28 bytes mz_parse needs, so a refusal comes from a field and not from a
// short buffer.
std::vector<uint8_t> mz(unsigned last_page, unsigned pages, unsigned paragraphs) {
    std::vector<uint8_t> h(32, 0);
    h[0] = 'M';
    h[1] = 'Z';
    // MZ words are little-endian: 0x1234 would be stored as 34h, 12h.
    auto put16 = [&](size_t at, unsigned v) {
        h[at] = static_cast<uint8_t>(v);
        h[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    put16(2, last_page);
    put16(4, pages);
    // The header's length in paragraphs of 16 bytes, so 2 means 32 bytes.
    put16(8, paragraphs);
    put16(20, 0x12);
    put16(22, 0x34);
    return h;
}

// Most rows change one thing in a good header of 100, 3, 2. Its image is two full pages and 100
// bytes, 2 * 512 + 100 = 1124, which is why a file of 1123 bytes is refused and one of 1124
// passes. In the row with 7 paragraphs the header would take 112 bytes of a 100-byte image; with
// 32 paragraphs it takes all 512, leaving a load image of 0 bytes, which is accepted.
TEST(MzHeader, EachDamagedFieldIsRefused) {
    const char* damaged = "its MZ header is damaged";
    struct Case {
        const char* what;
        unsigned last_page, pages, paragraphs;
        uint64_t file_size;
        const char* error;
    } cases[] = {
        {"a plain header", 100, 3, 2, 10000, nullptr},
        {"the last page full (0)", 0, 3, 2, 1536, nullptr},
        {"the last page of 511 bytes", 511, 3, 2, 10000, nullptr},
        {"the last page of 512 bytes", 512, 3, 2, 10000, damaged},
        {"no pages", 100, 0, 2, 10000, damaged},
        {"a header of 16 bytes", 100, 3, 1, 10000, damaged},
        {"a header of 32 bytes", 100, 3, 2, 10000, nullptr},
        {"a header longer than the image", 100, 1, 7, 10000, damaged},
        {"a header as long as the image", 0, 1, 32, 10000, nullptr},
        {"a file one byte short", 100, 3, 2, 1123, "it is shorter than its MZ header says"},
        {"a file just long enough", 100, 3, 2, 1124, nullptr},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> h = mz(c.last_page, c.pages, c.paragraphs);
        MzInfo info{};
        // The file's size is passed apart from the header bytes, so no row needs a file of that
        // length. A null result means success, and only then is info checked.
        const char* error = mz_parse(h.data(), h.size(), c.file_size, &info);
        EXPECT_STREQ(error, c.error) << c.what;
        if (!c.error) {
            // A last page of 0 stands for a full one: 0 with 3 pages gives 1024 + 512 = 1536.
            const uint32_t total = (c.pages - 1) * 512u + (c.last_page ? c.last_page : 512u);
            EXPECT_EQ(info.header_size, c.paragraphs * 16u) << c.what;
            EXPECT_EQ(info.load_image_size, total - c.paragraphs * 16u) << c.what;
            EXPECT_EQ(info.initial_ip, 0x12) << c.what;
            EXPECT_EQ(info.initial_cs, 0x34) << c.what;
        }
    }
    std::vector<uint8_t> h = mz(100, 3, 2);
    MzInfo info{};
    // The same good bytes, with only the stated length changed: 28 is the least that is accepted.
    EXPECT_STREQ(mz_parse(h.data(), 27, 10000, &info), "it is not a DOS program file");
    EXPECT_EQ(mz_parse(h.data(), 28, 10000, &info), nullptr);
    h[1] = 'Y';
    EXPECT_STREQ(mz_parse(h.data(), h.size(), 10000, &info), "it is not a DOS program file");
}

TEST(MzHeader, TheDirectorysMarkAloneIsADirectory) {
    // The image ends with the mark's eighth byte, so the test for a directory must not ask for the
    // entry count or the entries.
    std::vector<uint8_t> image(layout::kDirectoryOffset + 8, 0);
    std::memcpy(image.data() + layout::kDirectoryOffset, layout::kDirectoryMagic, 8);
    EXPECT_TRUE(issue_has_directory(image.data(), image.size()));
    EXPECT_FALSE(issue_has_directory(image.data(), image.size() - 1));
    // One flipped bit in the last byte shows that the whole mark is compared.
    image[layout::kDirectoryOffset + 7] ^= 1;
    EXPECT_FALSE(issue_has_directory(image.data(), image.size()));
}

}  // namespace

namespace {

// A directory of two entries: a chunk is found by its tag, and one that reaches past the
// image is refused, as is a directory whose entries reach past it.
TEST(IssueDirectory, AChunkIsFoundByItsTagAndKeptInsideTheImage) {
    using namespace layout;
    // The last 32 bytes hold two chunks of 16, right behind the two entries.
    std::vector<uint8_t> image(kDirectoryOffset + kDirectoryHeaderSize + 2 * kDirectoryEntrySize + 32, 0);
    uint8_t* dir = image.data() + kDirectoryOffset;
    std::memcpy(dir, kDirectoryMagic, 8);
    // The low byte of the entry count; the rest stays zero.
    dir[10] = 2;
    // An entry is a four-byte tag, then offset and length, both little-endian. The offset counts
    // from the image's start, not the directory's.
    auto entry = [&](unsigned i, const char* tag, uint32_t offset, uint32_t length) {
        uint8_t* e = dir + kDirectoryHeaderSize + i * kDirectoryEntrySize;
        std::memcpy(e, tag, 4);
        for (int b = 0; b < 4; ++b) {
            e[4 + b] = static_cast<uint8_t>(offset >> (8 * b));
            e[8 + b] = static_cast<uint8_t>(length >> (8 * b));
        }
    };
    const uint32_t last = static_cast<uint32_t>(image.size());
    entry(0, "AAAA", last - 32, 16);
    entry(1, "BBBB", last - 16, 16);
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    ASSERT_TRUE(issue_chunk(image.data(), image.size(), "BBBB", &data, &size));
    EXPECT_EQ(data, image.data() + last - 16);
    EXPECT_EQ(size, 16u);
    ASSERT_TRUE(issue_chunk(image.data(), image.size(), "AAAA", &data, &size));
    EXPECT_EQ(data, image.data() + last - 32);
    EXPECT_FALSE(issue_chunk(image.data(), image.size(), "CCCC", &data, &size));

    entry(1, "BBBB", last - 16, 17);  // one byte past the end
    EXPECT_FALSE(issue_chunk(image.data(), image.size(), "BBBB", &data, &size));
    // With length 0 and an offset past the end, the start alone must cause the refusal.
    entry(1, "BBBB", last + 1, 0);  // starts past the end
    EXPECT_FALSE(issue_chunk(image.data(), image.size(), "BBBB", &data, &size));
    entry(1, "BBBB", last, 0);  // empty, at the very end
    EXPECT_TRUE(issue_chunk(image.data(), image.size(), "BBBB", &data, &size));
    EXPECT_EQ(size, 0u);

    // The buffer is unchanged, but the size given cuts off the second entry's last byte, so even
    // the first entry's tag is not found.
    EXPECT_FALSE(issue_chunk(image.data(), kDirectoryOffset + kDirectoryHeaderSize + 2 * kDirectoryEntrySize - 1, "AAAA",
                             &data, &size));
}

}  // namespace
