// Drawing on the 256-colour screen: glyphs and text blocks, the page counter, button images,
// PCX pictures, cels and the backing store, on a test issue in the machine.
#include <gtest/gtest.h>

#include <cstring>

#include "archive/extract.h"
#include "archive/tables.h"
#include "archive/xms_store.h"
#include "display/backing_store.h"
#include "display/draw.h"
#include "display/palette.h"
#include "display/screen.h"
#include "host/text_layer.h"
#include "pictures/cel.h"
#include "pictures/pcx.h"
#include "reader/article.h"
#include "startup/memory.h"
#include "startup/state.h"
#include "tests/support/corpus.h"
#include "tests/support/machine_fixture.h"
#include "tools/qpmake/implode.h"
#include "text/text_pages.h"

namespace {

// A font in which glyph c has row r equal to c XOR r (so every glyph is distinct and can be
// read back from the screen), except the blank glyphs 00h, 20h and FFh.
std::vector<uint8_t> test_font() {
    std::vector<uint8_t> f(4096);
    for (unsigned c = 0; c < 256; ++c)
        for (unsigned r = 0; r < 16; ++r) f[c * 16 + r] = (c == 0 || c == 0x20 || c == 0xFF) ? 0 : static_cast<uint8_t>(c ^ r);
    return f;
}

std::vector<uint8_t> ramp_palette() {
    std::vector<uint8_t> p(768);
    for (unsigned i = 0; i < 768; ++i) p[i] = static_cast<uint8_t>((i * 7) & 0xFF);
    return p;
}

class Display : public ::testing::Test {
protected:
    void start(IssueSources s) {
        std::string error;
        ASSERT_TRUE(start_machine_with_issue(dir, s, MachineOptions{}, error)) << error;
        chipset_index = 1;
        mode_number = 0x4F02;
        set_graphics_mode();
    }
    void TearDown() override { pc_shutdown(); }
    const uint8_t* vram() { return pc_vga().memory; }
    uint8_t at(unsigned x, unsigned y) { return vram()[640 * y + x]; }
    // The glyph drawn in the 8x16 cell at (x, y), read back from its second row (0 if none):
    // the first row is shared with the line above, on the 15-pixel line pitch.
    int glyph_at(unsigned x, unsigned y, uint8_t colour) {
        unsigned bits = 0;
        for (unsigned i = 0; i < 8; ++i) bits = bits << 1 | (at(x + i, y + 1) == colour);
        return bits ? static_cast<int>(bits ^ 1) : 0;
    }
    static IssueSources base_sources() {
        IssueSources s;
        s.font = test_font();
        return s;
    }
    TempDir dir;
};

TEST_F(Display, AGlyphCrossingABankBoundary) {
    start(base_sources());
    draw_glyph('A', 9, 252, 102);  // linear 65,532
    const uint8_t row0 = 'A';
    for (unsigned i = 0; i < 8; ++i) EXPECT_EQ(vram()[65532 + i] == 9, ((row0 >> (7 - i)) & 1) == 1) << i;
    const uint8_t row15 = 'A' ^ 15;
    for (unsigned i = 0; i < 8; ++i) EXPECT_EQ(vram()[65532 + 15 * 640 + i] == 9, ((row15 >> (7 - i)) & 1) == 1) << i;
}

TEST_F(Display, TextBlockMarksSpacesAndCels) {
    auto s = base_sources();
    std::vector<uint8_t> cel_pixels(16 * 16, 0x77);
    cel_pixels[0] = 0;  // transparent corner
    s.cels.push_back({"UJ", make_cel(16, 16, cel_pixels, 300, 300)});
    start(s);
    uint8_t* text = data_area(256);
    const char source[] =
        "A B\r\n"                 // line 0: a space draws nothing and moves 8
        "\xAB" "H\r\n"             // line 1: highlight...
        "I\r\n"                   // line 2: ...holds across the line end
        "\xAC" "T\xAD" "S\r\n"     // line 3: text colour, then the second highlight
        "X\xFDUJ.CELY\r\n"        // line 4: a cel at the pen; Y lands where the cel went
        "\xFDMISSING.CELZ\x1A" "Q";  // line 5: an unknown cel draws nothing; 1Ah ends the text
    std::memcpy(text, source, sizeof source);
    const uint8_t* end = draw_text_block(text, 10, 100);
    EXPECT_EQ(*(end - 1), 0x1A);
    EXPECT_EQ(glyph_at(10, 100, 4), 'A');
    EXPECT_EQ(glyph_at(18, 100, 4), 0);
    EXPECT_EQ(glyph_at(26, 100, 4), 'B');
    EXPECT_EQ(glyph_at(10, 115, kHighlightColour), 'H');
    EXPECT_EQ(glyph_at(10, 130, kHighlightColour), 'I');
    EXPECT_EQ(glyph_at(10, 145, 4), 'T');
    EXPECT_EQ(glyph_at(18, 145, kSecondHighlightColour), 'S');
    EXPECT_EQ(glyph_at(10, 160, kSecondHighlightColour), 'X');
    EXPECT_EQ(at(18, 160), 0);  // the cel's transparent corner, then its pixels; its own x, y ignored
    EXPECT_EQ(at(27, 165), 0x77);  // beside the Y, which is drawn over the cel
    EXPECT_EQ(at(33, 175), 0x77);
    EXPECT_EQ(at(300, 300), 0);
    EXPECT_EQ(glyph_at(10, 175, kSecondHighlightColour), 'Z');
    EXPECT_EQ(glyph_at(18, 175, kSecondHighlightColour), 0);
}

TEST_F(Display, TextBlockStopsAtTheTwentiethLineEnd) {
    start(base_sources());
    uint8_t* text = data_area(256);
    std::string source;
    for (int i = 0; i < 21; ++i) source += "W\r\n";
    source += '\0';
    std::memcpy(text, source.data(), source.size());
    const uint8_t* end = draw_text_block(text, 10, 100);
    EXPECT_EQ(end - text, 20 * 3 - 1);  // behind the 20th CR
    EXPECT_EQ(glyph_at(10, 100 + 19 * 15, 4), 'W');
    EXPECT_EQ(glyph_at(10, 100 + 20 * 15, 4), 0);
}

// The formatter that the export and the web page's text share must give the reader's pages
// word for word. Each fixture is loaded as the reader loads an article and paged by it; each of
// its pages is drawn and read back glyph by glyph, and must show the formatter's lines of that
// page (colour marks and cels show no glyph; a cel in the text is one of no such name, which
// draws nothing).
TEST_F(Display, TheFormattersPagesAreTheReadersPages) {
    auto lines = [](unsigned n, const char* end) {
        std::string t;
        for (unsigned i = 1; i <= n; ++i) t += "L" + std::to_string(i) + end;
        return t;
    };
    // 19 short lines and a long one whose CR would be the 20th, one byte behind what the reader
    // keeps: one page, not two. (Spaces, which draw nothing, keep it from running off the screen.)
    std::string over_cap = lines(19, "\r\n") + "LAST";
    over_cap += std::string(kArticleTextMax - over_cap.size(), ' ') + "\r\nL21\r\n";
    std::string zero_early = lines(3, "\r\n");
    zero_early += '\0';
    zero_early += lines(30, "\r\n");
    struct Case {
        const char* what;
        std::string text;
        unsigned pages;
    } const cases[] = {
        {"CR-LF lines", lines(45, "\r\n"), 3},
        {"lone CRs: the next page starts two bytes on", lines(25, "\r"), 2},
        {"lone LFs show nothing", "one\ntwo\r\n\nthree\r\n" + lines(22, "\n\r"), 2},
        {"1Ah on the first of two pages", "L1\r\nbefore\x1A" "after\r\n" + lines(25, "\r\n"), 2},
        {"exactly twenty lines", lines(20, "\r\n"), 2},
        {"marks and cels", "\xAB" "HEAD\xAC\r\nX\xFDNONE.CELY\r\nP\xFDNAMEISTOOLONG.CELQ\r\n\xFDNODOT\r\n\xAD" "acc\r\n", 1},
        {"a 0 byte ends the text", zero_early, 1},
        {"longer than the reader keeps", over_cap, 1},
    };
    auto s = base_sources();
    for (const Case& c : cases) s.items.push_back({static_cast<uint16_t>(24 + (&c - cases)), 2, {c.text.begin(), c.text.end()}});
    start(s);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        article_load(item_offset(issue, 24 + (&c - cases)));
        const auto* bytes = reinterpret_cast<const uint8_t*>(c.text.data());
        const std::vector<uint8_t> stream = implode_buffer(bytes, c.text.size());
        EXPECT_EQ(article_text(stream.data(), stream.size()), std::vector<uint8_t>(article_buffer, article_buffer + article_fill));
        const std::vector<TextPage> pages = article_pages(bytes, c.text.size());
        ASSERT_EQ(article_last_page + 1, c.pages);
        ASSERT_EQ(pages.size(), c.pages);
        for (unsigned p = 0; p < pages.size(); ++p) {
            std::memset(pc_vga().memory, 0, 640 * 480);
            draw_text_block(article_buffer + page_table[p], 0, 20);
            for (unsigned row = 0; row < 21; ++row) {
                std::string expected;
                if (row < pages[p].size()) {
                    uint8_t colour = kMarkPlain;
                    for (const TextPiece& piece : line_pieces(bytes + pages[p][row].start, pages[p][row].length, colour))
                        if (piece.kind == TextPiece::Text) expected += piece.text;
                }
                std::string shown;
                for (unsigned col = 0; col < 60 && 20 + 15 * row + 2 < 480; ++col) {
                    unsigned bits = 0;
                    for (unsigned i = 0; i < 8; ++i) bits = bits << 1 | (at(8 * col + i, 20 + 15 * row + 1) != 0);
                    shown += bits ? static_cast<char>(bits ^ 1) : ' ';
                }
                expected = expected.substr(0, 60);
                auto trim = [](std::string t) { return t.erase(t.find_last_not_of(' ') + 1); };
                EXPECT_EQ(trim(shown), trim(expected)) << "page " << p << " row " << row;
            }
        }
    }
}

TEST_F(Display, PageCounterDigits) {
    start(base_sources());
    struct Case {
        unsigned current, last;
        const char* shown;
    };
    for (auto c : {Case{9, 11, "10/12"}, Case{0, 10, "01/11"}, Case{19, 98, "20/99"}}) {
        SCOPED_TRACE(c.shown);
        clear_frame_buffer();
        draw_page_counter(c.current, c.last);
        for (unsigned i = 0; i < 5; ++i) EXPECT_EQ(glyph_at(480 + 8 * i, 62, 4), c.shown[i]) << i;
    }
}

TEST_F(Display, ImagesAreOpaque) {
    auto s = base_sources();
    std::vector<uint8_t> pixels(35 * 35);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i % 5);  // zeros too
    s.buttons = make_cel(35, 35, pixels);
    start(s);
    std::memset(pc_vga().memory, 0xEE, 327680);
    draw_image(0, 250, 429 - 327);  // rows cross the bank 1 boundary in mid-row
    for (unsigned y = 0; y < 35; ++y)
        for (unsigned x = 0; x < 35; ++x) ASSERT_EQ(at(250 + x, 102 + y), pixels[y * 35 + x]) << x << "," << y;
    EXPECT_EQ(at(249, 102), 0xEE);
    draw_image(100000, 0, 0);  // outside the store: nothing
    EXPECT_EQ(at(0, 0), 0xEE);
}

// Pictures with long runs, bytes of C0h and above, and literal BFh, at both widths.
TEST_F(Display, PcxPicturesDecodeWithTheirPalette) {
    auto s = base_sources();
    std::vector<uint8_t> pixels(640 * 480);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>((i / 700) % 7 == 0 ? 0xBF : (i * 31 / 640) & 0xFF);
    std::vector<uint8_t> small(320 * 200);
    for (size_t i = 0; i < small.size(); ++i) small[i] = static_cast<uint8_t>(0xC0 + i % 64);
    auto palette = ramp_palette();
    s.items.push_back({25, 2, make_pcx(640, 480, pixels, palette)});
    s.items.push_back({26, 2, make_pcx(320, 200, small, palette)});
    start(s);
    EXPECT_FALSE(show_picture(item_offset(issue, 25)));
    EXPECT_EQ(std::memcmp(vram(), pixels.data(), pixels.size()), 0);
    for (unsigned i = 0; i < 768; ++i) ASSERT_EQ(pc_vga().dac[i], palette[i] >> 2) << i;

    EXPECT_TRUE(show_picture(item_offset(issue, 26)));
    EXPECT_EQ(pc_video_mode(), 0x13);
    EXPECT_EQ(std::memcmp(vram(), small.data(), small.size()), 0);
    EXPECT_EQ(vram()[64000], 0);  // the marker and palette decode to dropped pixels
}

// Hand-made streams aimed at the block boundaries of the decompressor's 4,096-byte output.
TEST_F(Display, PcxDecoderAcrossBlockBoundaries) {
    auto s = base_sources();
    auto palette = ramp_palette();
    std::vector<uint8_t> run_split(128, 0);
    run_split[12] = 0x80;  // 640
    run_split[13] = 0x02;
    while (run_split.size() < 4095) run_split.push_back(0x11);
    run_split.push_back(0xC5);  // a run of 5 whose value byte opens the next block
    run_split.push_back(0x99);
    run_split.push_back(0xC0);  // a count of 0 is one pixel
    run_split.push_back(0x42);
    run_split.push_back(0xBF);  // a literal
    // A stream whose last block holds 676 bytes: the palette straddles two blocks.
    while ((run_split.size() + 769) % 4096 != 676) run_split.push_back(0x22);
    run_split.push_back(0x0C);
    run_split.insert(run_split.end(), palette.begin(), palette.end());
    ASSERT_EQ(run_split.size() % 4096, 676u);
    s.items.push_back({25, 2, run_split});
    start(s);
    show_picture(item_offset(issue, 25));
    const unsigned first = 4095 - 128;  // pixels before the run byte
    EXPECT_EQ(vram()[first - 1], 0x11);
    for (unsigned i = 0; i < 5; ++i) EXPECT_EQ(vram()[first + i], 0x99);
    EXPECT_EQ(vram()[first + 5], 0x42);
    EXPECT_EQ(vram()[first + 6], 0xBF);
    EXPECT_EQ(vram()[first + 7], 0x22);
    for (unsigned i = 0; i < 768; ++i) ASSERT_EQ(pc_vga().dac[i], palette[i] >> 2) << i;
}

TEST_F(Display, AStreamThatIsNotAPictureStaysInsideTheScreen) {
    auto s = base_sources();
    auto noise = random_bytes(600000, 9);
    noise[12] = 0x80;  // 640 wide: no mode change, so video memory is not cleared
    noise[13] = 0x02;
    s.items.push_back({25, 2, noise});
    start(s);
    std::memset(pc_vga().memory + 327680, 0x5A, kVideoMemory - 327680);
    show_picture(item_offset(issue, 25));
    for (uint32_t a = 327680; a < kVideoMemory; a += 4099) ASSERT_EQ(pc_vga().memory[a], 0x5A);
}

TEST_F(Display, CelsAreTransparentAndKeepTheirRows) {
    auto s = base_sources();
    // 112 wide: the second block of the stream ends exactly at the end of a row
    // (800 + 66 * 112 = 8,192).
    std::vector<uint8_t> pixels(112 * 100);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = (i % 112 == 5) ? 0 : static_cast<uint8_t>(1 + (i / 112) % 200);
    s.cels.push_back({"UJ", make_cel(112, 100, pixels, 17, 33)});
    s.cels.push_back({"MUSIC", make_cel(2, 1, {1, 2})});
    start(s);
    std::memset(pc_vga().memory, 0xEE, 327680);
    const uint8_t* after;
    const uint8_t text[] = "UJ.CEL rest";
    const uint8_t* entry = find_cel(text, &after);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(after, text + 6);
    draw_cel(entry, 200, 95);  // rows cross banks 0 and 1 in mid-row
    for (unsigned y = 0; y < 100; ++y)
        for (unsigned x = 0; x < 112; ++x) {
            uint8_t want = pixels[y * 112 + x] ? pixels[y * 112 + x] : 0xEE;
            ASSERT_EQ(at(200 + x, 95 + y), want) << x << "," << y;
        }
    EXPECT_EQ(at(199, 95), 0xEE);
    EXPECT_EQ(at(312, 95), 0xEE);
}

// A cel stream that decodes to far more than the cel's pixels: the draw stops decoding at the
// cel's last pixel (or at once for a cel with no pixels) and the screen shows just the cel. A
// cel wider than the screen runs its rows on, one straight after the other.
TEST_F(Display, ACelDrawStopsDecodingAtItsLastPixel) {
    struct Case {
        const char* name;
        unsigned width, height;
    };
    const Case cases[] = {{"SMALL", 8, 8}, {"NARROW", 0, 8}, {"FLAT", 8, 0}, {"WIDE", 700, 2}};
    auto s = base_sources();
    for (const auto& c : cases) {
        auto cel = make_cel(c.width, c.height, std::vector<uint8_t>(c.width * c.height, 0x33));
        cel.resize(cel.size() + 300000, 0x44);  // pixels the header has no room for
        s.cels.push_back({c.name, cel});
    }
    start(s);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::memset(pc_vga().memory, 0xEE, 327680);
        const std::string text = std::string(c.name) + ".CEL";
        const uint8_t* after;
        const uint8_t* entry = find_cel(reinterpret_cast<const uint8_t*>(text.c_str()), &after);
        ASSERT_NE(entry, nullptr);
        cel_sink_begin(100, 50);
        EXPECT_EQ(stream_extract_cel(layout::get32(entry + 12), cel_screen_sink), EXPLODE_STOPPED);
        std::vector<uint8_t> expected(327680, 0xEE);
        const unsigned pitch = c.width < 640 ? 640 : c.width;
        for (unsigned row = 0; row < c.height; ++row)
            for (unsigned col = 0; col < c.width; ++col) expected[640 * 50 + 100 + row * pitch + col] = 0x33;
        for (uint32_t a = 0; a < expected.size(); ++a) ASSERT_EQ(vram()[a], expected[a]) << a;
    }
}

TEST_F(Display, CelNamesAndKeys) {
    auto s = base_sources();
    s.cels.push_back({"MUSIC", make_cel(1, 1, {1})});
    s.cels.push_back({"LONGNAME", make_cel(1, 1, {2})});
    start(s);
    struct Case {
        const char* text;
        bool found;
        size_t after;
    };
    const Case cases[] = {
        {"MUSIC.CEL!", true, 9},
        {"LONGNAME.CEL!", true, 12},   // eight letters, the most a name has
        {"LONGNAMES.CEL!", false, 13},  // nine: no cel, though its first eight name one
        {"MUSIC.XYZ!", true, 9},     // the extension written plays no part
        {"music.CEL!", false, 9},    // case matters
        {"TOOLONGNAME.CEL!", false, 15},
        {"MUSIC\r\n", false, 5},     // no '.' before the line end: the line end is kept
        {"MUSIC.C\x1A", true, 7},    // an end byte inside the extension is kept
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const uint8_t* text = reinterpret_cast<const uint8_t*>(c.text);
        const uint8_t* after;
        EXPECT_EQ(find_cel(text, &after) != nullptr, c.found);
        EXPECT_EQ(static_cast<size_t>(after - text), c.after);
    }
}

TEST_F(Display, BackingStoreBuildsAndRestores) {
    auto s = base_sources();
    std::vector<uint8_t> picture(640 * 480);
    for (size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<uint8_t>(1 + i % 251);
    auto palette = ramp_palette();
    s.background = make_pcx(640, 480, picture, palette);
    start(s);
    backing_store_build();
    EXPECT_NE(xms_handle, 0xFFFF);
    for (uint32_t a = 0; a < 307200; a += 997) ASSERT_EQ(vram()[a], 0);
    EXPECT_TRUE(pc_vga().refresh_on);
    for (unsigned i = 0; i < 768; ++i) ASSERT_EQ(pc_vga().dac[i], palette[i] >> 2);

    palette_black();
    backing_store_restore_full();
    EXPECT_EQ(std::memcmp(vram(), picture.data(), picture.size()), 0);
    for (unsigned i = 0; i < 768; ++i) ASSERT_EQ(pc_vga().dac[i], palette[i] >> 2);
    EXPECT_EQ(pc_vga().window_base, 4u * 65536);

    clear_frame_buffer();
    backing_store_restore_top();
    EXPECT_EQ(at(543, 415), picture[415 * 640 + 543]);
    EXPECT_EQ(at(544, 415), 0);
    EXPECT_EQ(at(0, 429), 0);
}

TEST_F(Display, WithoutExtendedMemoryRestoresChangeNothing) {
    auto s = base_sources();
    s.background = make_pcx(640, 480, std::vector<uint8_t>(640 * 480, 3), ramp_palette());
    std::string error;
    MachineOptions o;
    o.xms_free_kb = 100;
    ASSERT_TRUE(start_machine_with_issue(dir, s, o, error)) << error;
    chipset_index = 1;
    mode_number = 0x4F02;
    set_graphics_mode();
    backing_store_build();
    EXPECT_EQ(xms_handle, 0xFFFF);
    std::memset(pc_vga().memory, 0x21, 327680);
    backing_store_restore_full();
    EXPECT_EQ(at(320, 240), 0x21);
}

}  // namespace
