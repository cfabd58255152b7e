// qpmake's source checks at the edges the sample's sources never touch.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/qpmake/diagnostics.h"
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

// A line too long names the mend that fits where it stands: in a wrapped text a line that
// starts with a space is kept as written; in a menu item's text the builder could wrap it; in
// any other text the line is to be broken.
TEST(LongLines, TheHintFitsTheText) {
    const std::string spaced = " " + std::string(40, 'x') + " " + std::string(40, 'y') + "\n";
    const std::string plain = std::string(40, 'x') + " " + std::string(40, 'y') + "\n";
    struct Case {
        const char* what;
        std::string text;
        bool wrap, item;
        const char* hint;
    } cases[] = {
        {"wrapped, a space first", spaced, true, false,
         "a line that starts with a space stays as written: break it, or take the space away so that the builder wraps it"},
        {"an item's text, a space first", spaced, false, true, "break the line, or let the builder wrap it ('wrap' after its file name)"},
        {"an item's text", plain, false, true, "break the line, or let the builder wrap it ('wrap' after its file name)"},
        {"another text, a space first", spaced, false, false, "break the line"},
        {"another text", plain, false, false, "break the line"},
    };
    for (const Case& c : cases) {
        Diagnostics d;
        ArticleOptions options;
        options.wrap = c.wrap;
        options.item = c.item;
        std::vector<uint8_t> out;
        EXPECT_FALSE(convert_article_text("a.txt", c.text, out, d, nullptr, options)) << c.what;
        const std::string said = format_diagnostics(d);
        EXPECT_NE(said.find(std::string("longer than 78 characters (") + c.hint + ")"), std::string::npos) << c.what << ": " << said;
    }
}

}  // namespace
