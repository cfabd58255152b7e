// The builder's encoder: StormLib decodes what it writes, and it writes less than StormLib.
#include <gtest/gtest.h>

#include "archive/explode.h"
#include "tests/support/corpus.h"
#include "tests/support/stormlib.h"
#include "tools/qpmake/implode.h"

namespace {

std::vector<std::pair<std::string, std::vector<uint8_t>>> generated_inputs() {
    std::vector<uint8_t> runs(50000);
    for (size_t i = 0; i < runs.size(); ++i) runs[i] = static_cast<uint8_t>((i / 700) % 3);
    std::vector<uint8_t> periodic(9000);
    for (size_t i = 0; i < periodic.size(); ++i) periodic[i] = static_cast<uint8_t>("abcdefg"[i % 7]);
    return {
        {"empty", {}},
        {"one byte", {0x41}},
        {"two bytes", {0x41, 0x41}},
        {"text", sample_text(100000, 11)},
        {"random", random_bytes(40000, 12)},
        {"pixels", sample_pixels(640, 480, 13)},
        {"long runs", runs},
        {"short period", periodic},
        {"zeros", std::vector<uint8_t>(70000, 0)},
    };
}

TEST(Implode, RoundTripsThroughBothDecoders) {
    for (const auto& [name, data] : generated_inputs()) {
        for (unsigned bits : {4u, 5u, 6u}) {
            SCOPED_TRACE(name + " dictionary bits " + std::to_string(bits));
            auto stream = implode_buffer(data.data(), data.size(), bits);
            ASSERT_GE(stream.size(), 2u);
            EXPECT_EQ(stream[0], 0);
            EXPECT_EQ(stream[1], bits);
            std::vector<uint8_t> ours;
            ASSERT_EQ(explode_buffer(stream.data(), stream.size(), ours), EXPLODE_OK);
            EXPECT_TRUE(ours == data);
            // SCompExplode takes a stream no shorter than its output to be stored uncompressed.
            if (stream.size() < data.size()) {
                std::vector<uint8_t> theirs;
                ASSERT_TRUE(storm_explode(stream, data.size(), theirs));
                EXPECT_TRUE(theirs == data);
            }
        }
    }
}

// The builder compresses once and the reader decodes many times, so the output is meant to
// be smaller than StormLib's at the same settings (binary literals, 4 KB dictionary).
TEST(Implode, WritesLessThanStormLib) {
    for (const auto& [name, data] : generated_inputs()) {
        if (data.size() < 4096) continue;  // StormLib picks a smaller dictionary there
        SCOPED_TRACE(name);
        auto ours = implode_buffer(data.data(), data.size());
        auto theirs = storm_scomp_implode(data);
        EXPECT_LE(ours.size(), theirs.size());
    }
}

}  // namespace
