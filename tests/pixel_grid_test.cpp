// Pixel art kept as a text grid: each square becomes the palette entry of its letter, at its
// scale, with no quantising or dithering, and a grid that does not add up is refused with
// its line.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tools/qpmake/art.h"
#include "tools/qpmake/pixel_grid.h"
#include "tools/qpmake/png_import.h"

namespace {

std::vector<uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

// The pixels of an 8-bit PCX as the builder writes it.
std::vector<uint8_t> pcx_pixels(const std::vector<uint8_t>& pcx, unsigned& w, unsigned& h) {
    w = (pcx[8] | pcx[9] << 8) + 1u;
    h = (pcx[10] | pcx[11] << 8) + 1u;
    std::vector<uint8_t> pixels;
    for (size_t i = 128; i < pcx.size() - 769 && pixels.size() < size_t{w} * h; ++i) {
        if (pcx[i] >= 0xC0) {
            pixels.insert(pixels.end(), pcx[i] & 0x3F, pcx[i + 1]);
            ++i;
        } else {
            pixels.push_back(pcx[i]);
        }
    }
    return pixels;
}

// A 320x200 picture from 4x4 letters at scale 80x50: a checked square of two colours, one
// letter per quarter row.
const std::string kPicture =
    "# a comment\n"
    "pixels 4x4 scale 80\n"
    "colour a #FF0000\n"
    "colour b #0000FF\n"
    "colour c #00FF00\n"
    "grid\n"
    "abab\n"
    "baba\n"
    "cccc\n"
    "abca\n";

TEST(PixelGrid, APictureKeepsEveryLettersColourInItsSquare) {
    std::string error;
    std::vector<uint8_t> pcx;
    // 4x4 at scale 80 is 320x320: not a picture the reader shows.
    ASSERT_FALSE(grid_to_picture(bytes(kPicture), true, art_palette(), pcx, error));
    EXPECT_NE(error.find("320x320"), std::string::npos) << error;

    const std::string wide = "pixels 8x5 scale 40\ncolour a #FF0000\ncolour b #0000FF\ncolour c #00FF00\ngrid\n"
                             "abababab\nbabababa\ncccccccc\nabcaabca\naaaaaaab\n";
    ASSERT_TRUE(grid_to_picture(bytes(wide), true, art_palette(), pcx, error)) << error;
    unsigned w = 0, h = 0;
    const auto pixels = pcx_pixels(pcx, w, h);
    ASSERT_EQ(w, 320u);
    ASSERT_EQ(h, 200u);
    ASSERT_EQ(pixels.size(), 320u * 200);
    EXPECT_EQ(pcx[12] | pcx[13] << 8, 320) << "shown in mode 13h";
    const std::vector<std::string> rows = {"abababab", "babababa", "cccccccc", "abcaabca", "aaaaaaab"};
    const uint8_t* palette = &pcx[pcx.size() - 768];
    const uint8_t want[3][3] = {{255, 0, 0}, {0, 0, 255}, {0, 255, 0}};
    std::set<uint8_t> used;
    for (unsigned y = 0; y < 200; ++y)
        for (unsigned x = 0; x < 320; ++x) {
            const uint8_t e = pixels[y * 320 + x];
            const int letter = rows[y / 40][x / 40] - 'a';
            used.insert(e);
            for (int k = 0; k < 3; ++k) ASSERT_EQ(palette[3 * e + k], want[letter][k]) << x << "," << y;
        }
    EXPECT_EQ(used.size(), 3u) << "one entry a colour, no dithering";
    // No pixel takes one of the reader's fixed colours, whose entries keep the background's.
    const auto background = art_palette();
    for (uint8_t r : kReservedColours) {
        EXPECT_EQ(used.count(r), 0u) << int(r);
        EXPECT_EQ(palette[3 * r] >> 2, background[3 * r]) << int(r);
    }
    // Without mode 13h, 320x200 is refused; 640x480 is the other size.
    EXPECT_FALSE(grid_to_picture(bytes(wide), false, art_palette(), pcx, error));
    const std::string full = "pixels 2x2 scale 16\ncolour a #101010\ngrid\naa\naa\n";
    EXPECT_FALSE(grid_to_picture(bytes(full), false, art_palette(), pcx, error));
    ASSERT_TRUE(grid_to_picture(bytes("pixels 4x3 scale 160\ncolour a #101010\ngrid\naaaa\naaaa\naaaa\n"), false, art_palette(), pcx, error)) << error;
    EXPECT_EQ(pcx[12] | pcx[13] << 8, 640);
}

TEST(PixelGrid, ACelTakesTheBackgroundsNearestEntriesAndNoneIsSeeThrough) {
    const auto palette = art_palette();
    // Two exact colours of the background palette, and one far from any.
    auto hex = [&](unsigned e) {
        char s[8];
        std::snprintf(s, sizeof s, "#%02X%02X%02X", palette[3 * e] << 2 | palette[3 * e] >> 4,
                      palette[3 * e + 1] << 2 | palette[3 * e + 1] >> 4, palette[3 * e + 2] << 2 | palette[3 * e + 2] >> 4);
        return std::string(s);
    };
    const std::string grid = "pixels 3x2 scale 2\ncolour - none\ncolour x " + hex(163) + "\ncolour y " + hex(100) +
                             "\ngrid\n-xy\nyx-\n";
    std::vector<uint8_t> cel;
    std::vector<std::string> far;
    std::string error;
    ASSERT_TRUE(grid_to_cel(bytes(grid), palette, cel, error, far)) << error;
    EXPECT_TRUE(far.empty());
    ASSERT_EQ(cel.size(), 800u + 6 * 4);
    EXPECT_EQ(cel[0] | cel[1] << 8, 0x9119);
    const uint8_t* px = &cel[800];
    const std::vector<uint8_t> want_rows[2] = {{0, 0, 163, 163, 100, 100}, {100, 100, 163, 163, 0, 0}};
    for (unsigned y = 0; y < 4; ++y)
        for (unsigned x = 0; x < 6; ++x) EXPECT_EQ(px[y * 6 + x], want_rows[y / 2][x]) << x << "," << y;
    // A saturated red lands far from the builder's palette, which has none: it is named.
    ASSERT_TRUE(grid_to_cel(bytes("pixels 1x1\ncolour r #FF0000\ngrid\nr\n"), palette, cel, error, far)) << error;
    ASSERT_EQ(far.size(), 1u);
    EXPECT_NE(far[0].find("colour 'r' #FF0000 lands far"), std::string::npos) << far[0];
}

TEST(PixelGrid, AGridThatDoesNotAddUpIsRefusedAtItsLine) {
    const std::string colours = "colour a #000000\ncolour b #FFFFFF\n";
    struct Case {
        const char* what;
        std::string grid, error;
    } cases[] = {
        {"no size", "pixels\n" + colours + "grid\nab\n", "line 1: the grid starts with 'pixels WIDTHxHEIGHT"},
        {"a bad scale", "pixels 2x1 scale 0\n" + colours + "grid\nab\n", "line 1: 'scale' takes a number from 1 to 640"},
        {"a word too many", "pixels 2x1 scale 2 big\n" + colours + "grid\nab\n", "line 1: a word too many: 'big'"},
        {"too big", "pixels 641x1\n" + colours + "grid\n" + std::string(641, 'a') + "\n", "line 1: the grid, scaled, must fit 640x480"},
        {"a width that wraps round at its scale", "pixels 2147483649x1 scale 2\n" + colours + "grid\nab\n", "line 1: the grid, scaled, must fit 640x480"},
        {"a colour without its value", "pixels 2x1\ncolour a\ngrid\naa\n", "line 2: a colour is 'colour LETTER #RRGGBB'"},
        {"a colour that is none", "pixels 2x1\ncolour a #12345\ngrid\naa\n", "line 2: '#12345' is no colour"},
        {"a letter twice", "pixels 2x1\n" + colours + "colour a #111111\ngrid\nab\n", "line 4: the letter 'a' is given twice"},
        {"no grid line", "pixels 2x1\n" + colours, "no 'grid' line before the rows"},
        {"a short row", "pixels 3x2\n" + colours + "grid\naba\nab\n", "line 6: 2 letters; a row has 3"},
        {"a row too few", "pixels 2x3\n" + colours + "grid\nab\nba\n", "2 rows; the grid has 3"},
        {"an unknown letter", "pixels 3x1\n" + colours + "grid\nabc\n", "line 5: column 3: no colour for 'c'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> cel;
        std::vector<std::string> far;
        std::string error;
        EXPECT_TRUE(is_pixel_grid(bytes(c.grid)) || std::string(c.what) == "no size");
        EXPECT_FALSE(grid_to_cel(bytes(c.grid), art_palette(), cel, error, far));
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
    EXPECT_TRUE(is_pixel_grid(bytes("# a note\npixels 1x1\n")));
    EXPECT_FALSE(is_pixel_grid(bytes("\x89PNG\r\n\x1A\n")));
    EXPECT_FALSE(is_pixel_grid(bytes("pixel art")));
}

}  // namespace
