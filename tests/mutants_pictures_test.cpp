// A cel whose header reaches the screen's sink in pieces, as a decoder hands over a stream in
// blocks of any length, with other drawing between the blocks: the cel is drawn as if its bytes
// had come in one block.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "archive/extract.h"
#include "display/screen.h"
#include "pc/machine.h"
#include "pictures/cel.h"
#include "startup/state.h"
#include "tests/support/issue_fixture.h"
#include "tests/support/machine_fixture.h"

namespace {

class CelPieces : public ::testing::Test {
protected:
    void SetUp() override {
        IssueSources s;
        s.font = std::vector<uint8_t>(4096, 0);
        std::string error;
        ASSERT_TRUE(start_machine_with_issue(dir, s, MachineOptions{}, error)) << error;
        chipset_index = 1;
        mode_number = 0x4F02;
        set_graphics_mode();
    }
    void TearDown() override { pc_shutdown(); }
    uint8_t at(unsigned x, unsigned y) { return pc_vga().memory[y * 640 + x]; }
    TempDir dir;
};

TEST_F(CelPieces, AHeaderSplitAnywhereDrawsTheSameCel) {
    std::vector<uint8_t> pixels(20 * 6);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(1 + i);
    const std::vector<uint8_t> file = make_cel(20, 6, pixels);
    ASSERT_NE(work_area, nullptr);
    for (size_t split : {1u, 3u, 4u, 5u, 31u, 799u, 800u, 801u}) {
        std::memset(pc_vga().memory, 0xEE, 65536);
        work_area->stop = false;
        cel_sink_begin(40, 30);
        cel_screen_sink(file.data(), static_cast<uint16_t>(split), nullptr);
        EXPECT_FALSE(work_area->stop) << "split at " << split;
        select_bank(4);  // something else drew between the blocks
        cel_screen_sink(file.data() + split, static_cast<uint16_t>(file.size() - split), nullptr);
        EXPECT_TRUE(work_area->stop) << "split at " << split;
        for (unsigned y = 0; y < 6; ++y)
            for (unsigned x = 0; x < 20; ++x) ASSERT_EQ(at(40 + x, 30 + y), pixels[y * 20 + x]) << split << ": " << x << "," << y;
        EXPECT_EQ(at(60, 30), 0xEE) << split;
        EXPECT_EQ(at(40, 36), 0xEE) << split;
    }
}

}  // namespace
