/*
 * Paints text and pictures into the frame buffer from the font and button store of the current
 * issue. draw_text_block walks the text and hands characters to draw_glyph and cel marks to
 * draw_cel, while draw_glyph and draw_image place their pixels through a FramePen, which follows
 * the bank changes. Glyphs leave the background showing between their strokes; images cover it.
 * text_colour is the shared state: the colour of plain text and of the page counter.
 */
#include "display/draw.h"

#include "archive/tables.h"
#include "display/screen.h"
#include "pc/machine.h"
#include "pictures/cel.h"

uint8_t text_colour = 4;

void draw_reset() { text_colour = kTextColours[0]; }

namespace {
// A font the issue does not carry draws nothing.
const uint8_t* glyph_rows(uint8_t c) {
    static const uint8_t kBlank[16] = {};
    // A glyph is 16 bytes, one per row, so 'A' (65) starts at byte 1040. The blank rows have no
    // bit set, so nothing is painted for them.
    return issue.font ? issue.font + 16u * c : kBlank;
}
}  // namespace

void draw_glyph(uint8_t c, uint8_t colour, unsigned x, unsigned y) {
    const uint8_t* rows = glyph_rows(c);
    FramePen pen = frame_pen(640u * y + x);
    for (unsigned row = 0; row < 16; ++row) {
        // A row that lies inside the window is written straight into it; one that crosses a
        // bank boundary goes pixel by pixel, switching the bank where the offset wraps.
        uint8_t* span = pen.bank < kFrameBanks ? pc_window(static_cast<uint16_t>(pen.offset), 8) : nullptr;
        if (span) {
            for (unsigned i = 0; i < 8; ++i) {
                // The top bit is the leftmost pixel. Clear bits are passed over, which keeps the
                // background.
                if (rows[row] & (0x80u >> i)) span[i] = colour;
            }
            // Writing through the span did not move the pen, so it advances a whole row here; the
            // pixel path below has already moved it 8 and adds 632.
            pen_skip(pen, 640);
            continue;
        }
        // Example: x = 252, y = 102 gives offset 65532, so four pixels end bank 0 and four begin
        // bank 1.
        for (unsigned bit = 0x80; bit; bit >>= 1) {
            if (rows[row] & bit) pen_put(pen, colour);
            else pen_skip(pen, 1);
        }
        pen_skip(pen, 632);
    }
}

void draw_shadowed_glyph(uint8_t c, uint8_t colour, unsigned x, unsigned y) {
    // The shadow goes first so that the glyph covers it where the two overlap.
    draw_glyph(c, kShadowColour, x + 2, y + 2);
    draw_glyph(c, colour, x, y);
}

const uint8_t* draw_text_block(const uint8_t* text, unsigned x0, unsigned y0) {
    unsigned x = x0, y = y0, lines = 0;
    // The colour is local, so a highlight left open at the end of one block does not carry into
    // the next.
    uint8_t colour = text_colour;
    for (;;) {
        uint8_t c = *text++;
        switch (c) {
            case 0x00:
            case 0x1A: return text;
            case 0x0A: break;
            case kMarkCel: {
                // find_cel is given the address of `text` so that it can move the reading
                // position. x and y stay as they are, so the characters after the mark start where
                // the cel was placed.
                const uint8_t* entry = find_cel(text, &text);
                if (entry) draw_cel(entry, x, y);
                break;
            }
            case kMarkHighlight: colour = kHighlightColour; break;
            case kMarkPlain: colour = text_colour; break;
            case kMarkAccent: colour = kSecondHighlightColour; break;
            case 0x0D:
                // When a line feed follows the 20th carriage return, the next block begins with
                // it, and the empty case above swallows it.
                if (++lines == 20) return text;
                x = x0;
                // Lines are 15 pixels apart though glyphs are 16 high; the shared pixel row works
                // because clear bits are not painted.
                y += 15;
                break;
            default:
                draw_glyph(c, colour, x, y);
                x += 8;
                break;
        }
    }
}

void draw_page_counter(unsigned current, unsigned last) {
    auto digits = [](unsigned v, unsigned x) {
        // The number is shown one higher than it is passed, in two digits: 4 gives 05, and 9 gives
        // 10 because the carry goes into the tens. The two digits suffice up to 98, shown as 99.
        unsigned tens = v / 10 + (v % 10 == 9 ? 1 : 0);
        unsigned units = (v % 10 + 1) % 10;
        draw_glyph(static_cast<uint8_t>('0' + tens % 10), text_colour, x, 62);
        draw_glyph(static_cast<uint8_t>('0' + units), text_colour, x + 8, 62);
    };
    digits(current, 480);
    draw_glyph('/', text_colour, 496, 62);
    digits(last, 504);
}

void draw_image(uint32_t image_offset, unsigned x, unsigned y) {
    // An image must lie whole inside the store: header, unused palette, pixels.
    if (!issue.buttons || image_offset > issue.buttons_size || issue.buttons_size - image_offset < 800) return;
    const uint8_t* image = issue.buttons + image_offset;
    const unsigned w = image[2] | (image[3] << 8), h = image[4] | (image[5] << 8);
    // The check above left at least 800 bytes, so this subtraction cannot wrap below zero.
    if (uint64_t{w} * h > issue.buttons_size - image_offset - 800) return;
    const uint8_t* pixels = image + 800;
    FramePen pen = frame_pen(640u * y + x);
    for (unsigned row = 0; row < h; ++row) {
        for (unsigned col = 0; col < w; ++col) pen_put(pen, *pixels++);
        pen_skip(pen, 640 - w);
    }
}
