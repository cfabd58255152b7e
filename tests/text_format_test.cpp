// The text rules that the reader, the locator and the builder share: which menu rows hold no
// item, which characters a cel's name may have, and what a menu line is.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "data/text_format.h"

namespace {

// The stored issue's tables leave the whole first column and rows 0-3 and 19 of every other
// column empty.
TEST(TextFormat, HeadingRows) {
    const std::pair<unsigned, bool> cases[] = {
        {0, true},   {5, true},   {19, true},  {20, true},  {23, true},  {24, false}, {38, false},
        {39, true},  {40, true},  {43, true},  {44, false}, {59, true},  {60, true},  {64, false},
        {445, false}, {459, true}, {486, false},
    };
    for (auto [index, heading] : cases) EXPECT_EQ(heading_row(index), heading) << index;
}

TEST(TextFormat, CelNameCharacters) {
    const std::string allowed = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-#$!";
    for (unsigned c = 0; c < 256; ++c)
        EXPECT_EQ(cel_name_char(static_cast<uint8_t>(c)), allowed.find(static_cast<char>(c)) != std::string::npos)
            << c;
}

TEST(TextFormat, MenuLines) {
    auto line = [](const std::string& glyphs, const char* end) {
        std::string s = glyphs;
        s.resize(layout::kMenuGlyphs, ' ');
        return s + end;
    };
    struct Case {
        std::string line;
        bool fits;
    };
    const Case cases[] = {
        {line("\xAB" "Contents", "\r\n"), true},
        {line("", "\r\n"), true},
        {line("tab\there", "\r\n"), true},
        {line("a", "\n\r"), false},
        {line("a", "\r "), false},
        {line(std::string("zero\0here", 9), "\r\n"), false},
        {line("cr\rhere", "\r\n"), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(menu_line_fits(reinterpret_cast<const uint8_t*>(c.line.data())), c.fits) << c.line;
}

}  // namespace
