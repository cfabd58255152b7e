// What the display shows in each mode, and the PNG files made of it.
#include <gtest/gtest.h>

#include <cstring>

#include "host/png.h"
#include "pc/machine.h"
#include "pc/render.h"
#include "pc/rom_font.h"
#include "tests/support/issue_fixture.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/png_read.h"

namespace {

void bios_mode(uint8_t m) {
    Regs r;
    r.ax = m;
    pc_int(0x10, r);
}

class Render : public ::testing::Test {
protected:
    void SetUp() override {
        MachineOptions o;
        o.console_to_stdout = false;
        start_machine(o);
    }
    void TearDown() override { pc_shutdown(); }
    void mode(uint8_t m) {
        Regs r;
        r.ax = m;
        pc_int(0x10, r);
    }
    Frame frame() {
        Frame f;
        render_frame(pc_vga(), pc_text_memory(), 0, 0, false, f);
        return f;
    }
};

TEST_F(Render, TextModeDrawsTheRomFontInNineDotCells) {
    mode(3);
    const char text[] = "Quillorpost \x93";  // CP437 93h: ô
    for (unsigned i = 0; text[i]; ++i) pc_poke16(0xB8000 + 2 * (80 + i), static_cast<uint16_t>(static_cast<uint8_t>(text[i]) | 0x1E00));
    Frame f = frame();
    ASSERT_EQ(f.width, 720u);
    ASSERT_EQ(f.height, 400u);
    const uint32_t yellow = 0xFFFF55, blue = 0x0000AA;
    for (unsigned line = 0; line < 16; ++line) {
        uint8_t bits = kRomFont['Q' * 16 + line];
        for (unsigned x = 0; x < 8; ++x) ASSERT_EQ(f.pixels[(16 + line) * 720 + x], (bits >> (7 - x)) & 1 ? yellow : blue);
        EXPECT_EQ(f.pixels[(16 + line) * 720 + 8], blue);
    }
    // The font has every CP437 letter: the glyphs of 'Q' and of 93h are not blank.
    unsigned set = 0;
    for (unsigned line = 0; line < 16; ++line) set += kRomFont[0x93 * 16 + line] != 0;
    EXPECT_GT(set, 3u);
}

TEST_F(Render, SixteenColourPlanesGoThroughTheAttributeMap) {
    mode(0x12);
    // Pixel 0 of row 0: planes 0 and 2 set, colour 5; pixel 1: planes 1 and 2, colour 6.
    Vga& v = pc_vga();
    v.memory[0 * 65536] = 0x80;
    v.memory[1 * 65536] = 0x40;
    v.memory[2 * 65536] = 0xC0;
    v.dac[3 * 5 + 0] = 63;     // entry 5: red
    v.dac[3 * 0x14 + 1] = 63;  // entry 14h, where colour 6 shows: green
    Frame f = frame();
    ASSERT_EQ(f.width, 640u);
    ASSERT_EQ(f.height, 480u);
    EXPECT_EQ(f.pixels[0], 0xFF0000u | (v.dac[16] << 2 | v.dac[16] >> 4) << 8 | (v.dac[17] << 2 | v.dac[17] >> 4));
    EXPECT_EQ((f.pixels[1] >> 8) & 0xFF, 0xFFu);
}

TEST_F(Render, Mode13hIsDoubledAndRefreshOffIsBlack) {
    mode(0x13);
    pc_poke(0xA0000 + 321, 15);  // row 1, column 1: white
    Frame f = frame();
    ASSERT_EQ(f.width, 640u);
    ASSERT_EQ(f.height, 400u);
    for (unsigned y : {2u, 3u})
        for (unsigned x : {2u, 3u}) EXPECT_EQ(f.pixels[y * 640 + x], 0xFFFFFFu);
    EXPECT_EQ(f.pixels[1 * 640 + 1], 0u);
    Regs r;
    r.ax = 0x1201;
    r.bx = 0x36;
    pc_int(0x10, r);
    f = frame();
    for (uint32_t p : f.pixels) ASSERT_EQ(p, 0u);
}

TEST_F(Render, PngFilesHoldTheFrame) {
    TempDir dir;
    Frame f;
    f.width = 7;
    f.height = 3;
    for (unsigned i = 0; i < 21; ++i) f.pixels.push_back(i * 0x0A0B0C);
    std::string error;
    ASSERT_TRUE(write_png(dir.file("x.png"), f, error)) << error;
    Frame back;
    ASSERT_TRUE(read_png(dir.file("x.png"), back));
    EXPECT_EQ(back.width, 7u);
    EXPECT_EQ(back.height, 3u);
    EXPECT_EQ(back.pixels, f.pixels);
    EXPECT_FALSE(write_png(dir.file("no/such/folder.png"), f, error));
}

}  // namespace

namespace {

// BIOS write string in mode 12h: each character cell gets the glyph in the colour and the
// rest of the cell in colour 0.
TEST_F(Render, WriteStringDrawsCellsInSixteenColours) {
    mode(0x12);
    Vga& v = pc_vga();
    for (unsigned p = 0; p < 4; ++p) v.memory[p * 65536 + (8 * 16 + 5) * 80 + 4] = 0xFF;  // colour 15 under row 8, col 4
    uint8_t* text = pc_ptr(0x2000, 0, 16);
    std::memcpy(text, "AB", 2);
    Regs r;
    r.ax = 0x1301;
    r.bx = 0x0005;
    r.cx = 2;
    r.dx = (8 << 8) | 4;
    r.es = 0x2000;
    r.bp = 0;
    pc_int(0x10, r);
    for (unsigned line = 0; line < 16; ++line) {
        const uint32_t at = (8 * 16 + line) * 80 + 4;
        const uint8_t bits = kRomGraphicsFont['A' * 16 + line];
        EXPECT_EQ(v.memory[0 * 65536 + at], bits);  // colour 5: planes 0 and 2
        EXPECT_EQ(v.memory[1 * 65536 + at], 0);
        EXPECT_EQ(v.memory[2 * 65536 + at], bits);
        EXPECT_EQ(v.memory[3 * 65536 + at], 0);
        EXPECT_EQ(v.memory[0 * 65536 + at + 1], kRomGraphicsFont['B' * 16 + line]);
    }
    EXPECT_EQ(pc_peek(0x450), 6);  // the cursor moved behind the text
    // The graphics set is CWI-2: 8Fh is Á there, Å in the text screen's CP437.
    EXPECT_NE(std::vector<uint8_t>(kRomGraphicsFont + 0x8F * 16, kRomGraphicsFont + 0x90 * 16),
              std::vector<uint8_t>(kRomFont + 0x8F * 16, kRomFont + 0x90 * 16));
    EXPECT_EQ(pc_peek(0x451), 8);
}

// The window shows a frame only when the shown screen says it differs. Each step does what a
// program does to the card; the answer must be the one given, and whenever it is "same" the
// frame rendered now must be the frame rendered when it was last "differs", so no change is
// ever left unshown.
TEST_F(Render, ShownScreenSaysWhenAFrameWouldLookDifferent) {
    struct Step {
        const char* what;
        void (*act)(Render&);
        bool differs;
    };
    static uint8_t* lent = nullptr;
    const Step steps[] = {
        {"the first look", [](Render&) { bios_mode(0x13); }, true},
        {"nothing written", [](Render&) {}, false},
        {"a pixel written with the byte it holds", [](Render&) { pc_poke(0xA0000 + 321, 0); }, false},
        {"a pixel written with a new colour", [](Render&) { pc_poke(0xA0000 + 321, 15); }, true},
        {"the pointer drawn again in the same place", [](Render&) { pc_poke(0xA0000 + 321, 0); pc_poke(0xA0000 + 321, 15); }, false},
        {"memory lent as a pointer", [](Render&) { lent = pc_window(640, 8); }, false},
        {"a write through the lent pointer, a look later", [](Render&) { lent[3] = 9; }, true},
        {"the DAC entry of a shown colour", [](Render&) { pc_out(0x3C8, 15); pc_out(0x3C9, 1); pc_out(0x3C9, 2); pc_out(0x3C9, 3); }, true},
        {"refresh off", [](Render&) { Regs r; r.ax = 0x1201; r.bx = 0x36; pc_int(0x10, r); }, true},
        {"a pixel written while refresh is off", [](Render&) { pc_poke(0xA0000 + 5, 7); }, false},
        {"refresh on shows it", [](Render&) { Regs r; r.ax = 0x1200; r.bx = 0x36; pc_int(0x10, r); }, true},
        {"the 16-colour mode", [](Render&) { bios_mode(0x12); }, true},
        {"planes written", [](Render&) { pc_out(0x3C4, 2); pc_out(0x3C5, 0x0F); pc_poke(0xA0000 + 80 * 100, 0xF0); }, true},
        {"the same mode set again clears them", [](Render&) { bios_mode(0x12); }, true},
        {"text mode", [](Render&) { bios_mode(3); }, true},
        {"a character cell rewritten as it was", [](Render&) { pc_poke16(0xB8000, pc_peek16(0xB8000)); }, false},
        {"a character", [](Render&) { pc_poke16(0xB8000 + 2 * 81, 0x1E41); }, true},
    };
    ShownScreen shown;
    Frame last;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act(*this);
        const bool differs = shown_screen_update(shown, pc_vga(), pc_text_memory(), 0, 0, false);
        EXPECT_EQ(differs, step.differs);
        Frame now = frame();
        if (differs) {
            last = now;
        } else {
            EXPECT_EQ(now.width, last.width);
            EXPECT_TRUE(now.pixels == last.pixels);
        }
    }
}

// Where a frame looks different, the shown screen says which parts: drawing only those onto the
// frame last drawn gives the frame drawn whole, in every mode. Each step writes what a program
// writes: a few scattered bytes, a pointer-sized block in a new place (and the old one put
// back), a byte rewritten as it was, the text cursor moved or blinking; a DAC change asks for
// the whole frame.
TEST_F(Render, ShownScreenSaysWhereAFrameLooksDifferent) {
    struct Mode {
        const char* what;
        uint16_t number;  // BIOS mode, or the VESA mode through 4F02h
        uint32_t bytes;   // what one plane of the shown memory holds
        unsigned row;     // bytes a row
    };
    const Mode modes[] = {{"mode 13h", 0x13, 320 * 200, 320},
                          {"mode 12h", 0x12, 80 * 480, 80},
                          {"VESA 101h", 0x101, 640 * 480, 640},
                          {"text", 0x03, 4000, 160}};
    uint32_t seed = 67;
    auto next = [&seed](uint32_t below) { return seed = seed * 1103515245u + 12345u, (seed >> 8) % below; };
    for (const Mode& m : modes) {
        SCOPED_TRACE(m.what);
        Regs r;
        r.ax = m.number > 0xFF ? 0x4F02 : m.number;
        r.bx = m.number > 0xFF ? m.number : 0;
        pc_int(0x10, r);
        auto put = [&m](uint32_t at, uint8_t value, unsigned plane) {
            if (m.number == 0x03) return pc_poke(0xB8000 + at, value);
            if (m.number == 0x12) pc_out(0x3C4, 2), pc_out(0x3C5, static_cast<uint8_t>(1u << plane));
            if (m.number == 0x101) {
                Regs bank;
                bank.ax = 0x4F05;
                bank.bx = 0;
                bank.dx = static_cast<uint16_t>(at >> 16);
                pc_int(0x10, bank);
            }
            pc_poke(0xA0000 + (at & 0xFFFF), value);
        };
        ShownScreen shown;
        Frame drawn;
        unsigned col = 0, row = 0, parts_seen = 0;
        bool cursor = false;
        for (int step = 0; step < 400; ++step) {
            const uint32_t kind = next(10);
            const unsigned plane = next(4);
            if (kind < 3) {
                for (uint32_t k = 0, count = 1 + next(6); k < count; ++k) put(next(m.bytes), static_cast<uint8_t>(next(256)), plane);
            } else if (kind < 6) {
                // A block of 12 rows, as a pointer is drawn; 0 or 1 rewrites what is there.
                const uint32_t width = 1 + next(m.number == 0x12 ? 3 : 16);
                const uint32_t at = next(m.bytes / m.row - 12) * m.row + next(m.row - width);
                for (uint32_t y = 0; y < 12; ++y)
                    for (uint32_t x = 0; x < width; ++x) put(at + y * m.row + x, static_cast<uint8_t>(kind == 3 ? 0 : next(256)), plane);
            } else if (kind == 6) {
                const uint32_t at = next(m.bytes);
                put(at, m.number == 0x03 ? pc_text_memory()[at] : pc_vga().memory[(m.number == 0x12 ? plane * 65536 : 0) + at], plane);
            } else if (kind == 7) {
                col = next(82), row = next(26), cursor = next(2);  // off the screen too
            } else if (kind == 8) {
                cursor = !cursor;
            } else if (next(8) == 0) {
                pc_out(0x3C8, static_cast<uint8_t>(next(256)));
                for (int c = 0; c < 3; ++c) pc_out(0x3C9, static_cast<uint8_t>(next(64)));
            }
            const bool differs = shown_screen_update(shown, pc_vga(), pc_text_memory(), col, row, cursor);
            Frame whole;
            render_frame(pc_vga(), pc_text_memory(), col, row, cursor, whole);
            if (differs && shown.changed_whole) {
                drawn = whole;
            } else if (differs) {
                for (const ScreenRect& part : shown.changed) {
                    render_frame_rect(pc_vga(), pc_text_memory(), col, row, cursor, drawn, part);
                    ++parts_seen;
                    EXPECT_LT(part.w * part.h, whole.width * whole.height / 4) << "step " << step;
                }
            }
            ASSERT_EQ(drawn.width, whole.width);
            ASSERT_TRUE(drawn.pixels == whole.pixels) << "step " << step << (differs ? " (differs)" : " (same)");
        }
        EXPECT_GT(parts_seen, 100u);
    }
}

// The text cursor's blink and place change the text screen's frame, and only there.
TEST_F(Render, ShownScreenFollowsTheTextCursor) {
    ShownScreen shown;
    Vga& v = pc_vga();
    mode(3);
    EXPECT_TRUE(shown_screen_update(shown, v, pc_text_memory(), 5, 3, false));
    EXPECT_TRUE(shown_screen_update(shown, v, pc_text_memory(), 5, 3, true));   // blinks on
    EXPECT_FALSE(shown_screen_update(shown, v, pc_text_memory(), 5, 3, true));
    EXPECT_TRUE(shown_screen_update(shown, v, pc_text_memory(), 6, 3, true));   // moves
    // Parked below the screen, as the cover screen does, the blink changes nothing.
    EXPECT_TRUE(shown_screen_update(shown, v, pc_text_memory(), 23, 75, true));
    EXPECT_FALSE(shown_screen_update(shown, v, pc_text_memory(), 23, 75, false));
    mode(0x13);
    EXPECT_TRUE(shown_screen_update(shown, v, pc_text_memory(), 0, 0, false));
    EXPECT_FALSE(shown_screen_update(shown, v, pc_text_memory(), 0, 0, true));
}

}  // namespace
