// qpmake's source checks at the edges the sample's sources never touch.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/qpmake/text_sources.h"

namespace {

// {attr XX} takes one or two hexadecimal digits, never three and never none.
TEST(CoverMarks, AnAttributeTakesAtMostTwoDigits) {
    const std::string refused = "c.txt:1:1: {attr XX} takes two hexadecimal digits";
    struct Case {
        const char* source;
        bool taken;
        uint8_t attribute;
    } cases[] = {
        {"{attr 1F}x\n", true, 0x1F}, {"{attr a}x\n", true, 0x0A}, {"{attr 7f}x\n", true, 0x7F},
        {"{attr 1F0}x\n", false, 0},  {"{attr }x\n", false, 0},    {"{attr 1G}x\n", false, 0},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> out;
        std::string error;
        EXPECT_EQ(convert_cover_text("c.txt", c.source, out, error), c.taken) << c.source;
        if (c.taken) {
            ASSERT_EQ(out.size(), 4000u) << c.source;
            EXPECT_EQ(out[0], 'x') << c.source;
            EXPECT_EQ(out[1], c.attribute) << c.source;
        } else {
            EXPECT_EQ(error, refused) << c.source;
        }
    }
}

}  // namespace
