/*
 * Turns video memory or text cells into RGB pixels through the attribute map and the DAC, and
 * tells whether a new frame would differ from the last one seen. render_frame only reads the card
 * and fills the frame from scratch. shown_screen_update keeps its own copy of what a frame depends
 * on, narrows the comparison to the written and lent spans, and empties the written span as it
 * goes. The two do not call each other, so the caller decides whether a reported difference leads
 * to a render.
 */
#include "pc/render.h"

#include <cstring>

#include "pc/rom_font.h"

// Colour 6 goes to DAC entry 14h, which ega_palette makes (42, 21, 0), brown rather than dark
// yellow. Colours 8 to 15 go to 38h to 3Fh, where the added third is set in all three channels.
const uint8_t kAttributeMap[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
                                   0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};

namespace {

uint32_t rgb(const uint8_t* dac, unsigned index) {
    // Widens a 6-bit DAC level to 8 bits by repeating its top bits below, so 63 gives 255, 42
    // gives 170 and 0 stays 0.
    auto c = [](uint8_t v) { return static_cast<uint32_t>((v << 2) | (v >> 4)); };
    const uint8_t* e = dac + 3 * (index & 0xFF);
    return (c(e[0]) << 16) | (c(e[1]) << 8) | c(e[2]);
}

// The 64 EGA colours: bits 0-2 are blue, green, red at two-thirds, bits 3-5 add a third.
void ega_palette(uint8_t* dac) {
    for (unsigned i = 0; i < 64; ++i) {
        dac[3 * i + 0] = static_cast<uint8_t>(((i >> 2) & 1) * 42 + ((i >> 5) & 1) * 21);
        dac[3 * i + 1] = static_cast<uint8_t>(((i >> 1) & 1) * 42 + ((i >> 4) & 1) * 21);
        dac[3 * i + 2] = static_cast<uint8_t>((i & 1) * 42 + ((i >> 3) & 1) * 21);
    }
}

}  // namespace

void vga_default_palette(Vga& v) {
    std::memset(v.dac, 0, sizeof v.dac);
    if (v.mode == 0x03 || v.mode == 0x12) {
        ega_palette(v.dac);
        return;
    }
    // 256-colour modes: the 16 CGA colours, then a grey ramp; the rest stays black.
    static const uint8_t kCga[16][3] = {{0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},
                                        {42, 0, 0},   {42, 0, 42},  {42, 21, 0},  {42, 42, 42},
                                        {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
                                        {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
    std::memcpy(v.dac, kCga, sizeof kCga);
    // Entries 16 to 31 get equal red, green and blue; i * 4 + i / 4 spreads the 16 steps over the
    // full range, from 0 through 21 at i = 5 to 63 at i = 15.
    for (unsigned i = 0; i < 16; ++i) std::memset(v.dac + 3 * (16 + i), static_cast<int>(i * 4 + i / 4), 3);
}

void render_frame(const Vga& v, const uint8_t* text, unsigned cursor_col, unsigned cursor_row, bool cursor_visible,
                  Frame& f) {
    if (v.mode == 0x03) {
        f.width = 720;
        f.height = 400;
    } else if (v.mode == 0x13) {
        f.width = 640;
        f.height = 400;
    } else {
        f.width = 640;
        f.height = 480;
    }
    // Sized and blacked before the refresh test, so a frame with refresh off, or in a mode the
    // switch does not draw, still has valid dimensions and pixels.
    f.pixels.assign(size_t{f.width} * f.height, 0);
    if (!v.refresh_on) return;
    uint32_t* out = f.pixels.data();
    switch (v.mode) {
        case 0xFF:
            for (unsigned i = 0; i < 640 * 480; ++i) out[i] = rgb(v.dac, v.memory[i]);
            break;
        case 0x13:
            for (unsigned y = 0; y < 400; ++y)
                for (unsigned x = 0; x < 640; ++x) out[y * 640 + x] = rgb(v.dac, v.memory[(y / 2) * 320 + x / 2]);
            break;
        case 0x12:
            for (unsigned y = 0; y < 480; ++y) {
                for (unsigned x = 0; x < 640; ++x) {
                    // Eight pixels share a byte, leftmost in bit 7: x = 10, y = 1 is byte 81, bit
                    // 5.
                    const unsigned byte = y * 80 + x / 8, bit = 7 - (x & 7);
                    unsigned colour = 0;
                    // The planes lie 65,536 bytes apart, and plane p supplies bit p of the colour.
                    for (unsigned p = 0; p < 4; ++p) colour |= ((v.memory[p * 65536 + byte] >> bit) & 1) << p;
                    out[y * 640 + x] = rgb(v.dac, kAttributeMap[colour]);
                }
            }
            break;
        case 0x03:
            for (unsigned row = 0; row < 25; ++row) {
                for (unsigned col = 0; col < 80; ++col) {
                    const uint8_t ch = text[2 * (row * 80 + col)], attr = text[2 * (row * 80 + col) + 1];
                    const uint32_t fg = rgb(v.dac, kAttributeMap[attr & 15]);
                    // Three bits of background only; attribute bit 7 has no effect here, so 9Fh
                    // draws colour 15 on colour 1.
                    const uint32_t bg = rgb(v.dac, kAttributeMap[(attr >> 4) & 7]);
                    for (unsigned line = 0; line < 16; ++line) {
                        uint8_t bits = kRomFont[ch * 16 + line];
                        // The cursor is the cell's bottom two lines in the foreground colour. It
                        // fills the ninth column only over line-drawing characters.
                        if (cursor_visible && row == cursor_row && col == cursor_col && line >= 14) bits = 0xFF;
                        uint32_t* px = out + (row * 16 + line) * 720 + col * 9;
                        for (unsigned i = 0; i < 8; ++i) px[i] = (bits >> (7 - i)) & 1 ? fg : bg;
                        // Line-drawing characters extend into the ninth column.
                        px[8] = (ch >= 0xC0 && ch <= 0xDF && (bits & 1)) ? fg : bg;
                    }
                }
            }
            break;
        default: break;
    }
}

namespace {

// Where a mode's frame comes from in video memory, [begin, end) per span; none while refresh
// is off (the frame is black) or in text mode (the text memory is compared whole: 4,000 bytes).
unsigned shown_spans(const Vga& v, uint32_t (*spans)[2]) {
    if (!v.refresh_on) return 0;
    switch (v.mode) {
        case 0xFF: spans[0][0] = 0, spans[0][1] = 640 * 480; return 1;
        case 0x13: spans[0][0] = 0, spans[0][1] = 320 * 200; return 1;
        case 0x12:
            // Each plane shows 38,400 of its 65,536 bytes; the gaps between spans are off screen.
            for (unsigned p = 0; p < 4; ++p) spans[p][0] = p * 65536, spans[p][1] = p * 65536 + 80 * 480;
            return 4;
        default: return 0;
    }
}

constexpr size_t kTextBytes = 80 * 25 * 2;

}  // namespace

bool shown_screen_update(ShownScreen& s, Vga& v, const uint8_t* text, unsigned col, unsigned row,
                         bool cursor_visible) {
    uint32_t spans[4][2];
    const unsigned n = shown_spans(v, spans);
    const bool text_mode = v.mode == 0x03 && v.refresh_on;
    // The text cursor shows only in text mode, on the screen.
    if (!text_mode || col >= 80 || row >= 25) col = row = 0, cursor_visible = false;
    // Video memory that cannot have changed since the last call is not compared again.
    uint32_t from = v.written_begin, to = v.written_end;
    // The lent span joins the local copy and is not cleared, since whoever holds the pointer may
    // write again without notice. Emptying the written span has to wait until it has been copied.
    vga_span_add(from, to, v.lent_begin, v.lent_end);
    v.written_begin = v.written_end = 0;

    // A first call or a change of mode or refresh counts as different without comparing, and takes
    // a full copy of video memory and text.
    const bool whole = !s.valid || s.mode != v.mode || s.refresh_on != v.refresh_on;
    bool differs = whole || s.cursor_col != col || s.cursor_row != row || s.cursor_visible != cursor_visible ||
                   (v.refresh_on && std::memcmp(s.dac, v.dac, sizeof s.dac) != 0);
    if (whole) {
        s.memory.assign(kVideoMemory, 0);
        std::memcpy(s.memory.data(), v.memory, kVideoMemory);
        s.text.assign(text, text + kTextBytes);
    } else {
        // The text copy may go stale outside text mode, but coming back changes the mode or
        // refresh and so recopies it whole.
        if (text_mode && std::memcmp(s.text.data(), text, kTextBytes) != 0) {
            differs = true;
            std::memcpy(s.text.data(), text, kTextBytes);
        }
        for (unsigned i = 0; i < n; ++i) {
            // Clips the changed span to the shown one. In mode 12h a write at 70,000 to 70,010
            // misses plane 0, which ends at 38,400, and is compared within plane 1, which begins
            // at 65,536.
            const uint32_t a = from > spans[i][0] ? from : spans[i][0];
            const uint32_t b = to < spans[i][1] ? to : spans[i][1];
            if (a < b && std::memcmp(s.memory.data() + a, v.memory + a, b - a) != 0) differs = true;
        }
        // Memory that is not shown now may be shown after a refresh or mode change; keep it level.
        if (from < to) std::memcpy(s.memory.data() + from, v.memory + from, to - from);
    }
    s.valid = true;
    s.mode = v.mode;
    s.refresh_on = v.refresh_on;
    std::memcpy(s.dac, v.dac, sizeof s.dac);
    s.cursor_col = col;
    s.cursor_row = row;
    s.cursor_visible = cursor_visible;
    return differs;
}
