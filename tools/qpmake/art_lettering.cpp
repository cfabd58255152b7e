/*
 * Draws the title lettering pixel by pixel from the 8x16 bitmap font. draw_lettering() asks
 * Lettering::cover() how much of a screen point the text covers, and that in turn samples single
 * glyphs through glyph_cover(). Each pixel is blended in place, shadow first, then side, then
 * face, so the order of these steps decides what hides what.
 */
#include "tools/qpmake/art_lettering.h"

#include <algorithm>
#include <cmath>

namespace art {

double glyph_cover(const std::vector<uint8_t>& font, uint8_t ch, double u, double v, double soft) {
    if (font.size() != 4096) return 0;
    auto bit = [&](int col, int row) -> double {
        // Pixels outside the cell count as blank, so edges fade out and no neighbouring glyph in
        // the table is read.
        if (col < 0 || col > 7 || row < 0 || row > 15) return 0;
        return (font[ch * 16 + row] >> (7 - col)) & 1;
    };
    // Bitmap values belong to pixel centres, hence the half. Rounding must go down for negatives
    // too: u = 0.2 gives -0.3, column -1, and a weight of 0.7 for column 0.
    const double fu = u - 0.5, fv = v - 0.5;
    const int c0 = static_cast<int>(std::floor(fu)), r0 = static_cast<int>(std::floor(fv));
    const double tu = fu - c0, tv = fv - r0;
    const double value = (bit(c0, r0) * (1 - tu) + bit(c0 + 1, r0) * tu) * (1 - tv) +
                         (bit(c0, r0 + 1) * (1 - tu) + bit(c0 + 1, r0 + 1) * tu) * tv;
    return smoothstep(0.5 - soft, 0.5 + soft, value);
}

void draw_lettering(Image& img, const Lettering& l, const Gradient& face, Colour side, double depth) {
    // The shadow reaches furthest, depth + 10 pixels, so the margin of 16 on the right and below
    // leaves room for its soft edge.
    const int x_from = static_cast<int>(l.x0) - 4, x_to = static_cast<int>(l.x0 + l.width() + depth + 16);
    const int y_from = static_cast<int>(l.y0) - 4, y_to = static_cast<int>(l.y0 + 16 * l.scale + depth + 16);
    for (int y = std::max(0, y_from); y < std::min(static_cast<int>(img.h), y_to); ++y)
        for (int x = std::max(0, x_from); x < std::min(static_cast<int>(img.w), x_to); ++x) {
            Colour& c = img.at(static_cast<unsigned>(x), static_cast<unsigned>(y));
            const double px = x + 0.5, py = y + 0.5;
            // Soft shadow: the average cover of a few points behind the extrusion.
            double shadow = 0;
            for (int k = 0; k < 4; ++k) shadow += l.cover(px - depth - 4 - k * 2, py - depth - 4 - k * 2);
            c = c * (1 - 0.55 * shadow / 4);
            // The side, nearest slice last so the front of the side covers its back.
            for (int k = static_cast<int>(depth); k >= 1; --k) {
                const double a = l.cover(px - k, py - k);
                if (a > 0) c = lerp(c, side * (0.35 + 0.65 * (1 - k / (depth + 1))), a);
            }
            const double a = l.cover(px, py);
            if (a > 0) {
                // Runs from 0 to 1 over the full 16-row cell, so short and tall letters share one
                // gradient.
                const double t = (py - l.y0) / (16 * l.scale);
                // A thin bright rim at the top-left edge of every stroke.
                const double rim = clamp01(a - l.cover(px - 1.5, py - 1.5));
                c = lerp(c, lerp(face.at(t), rgb(255, 255, 240), 0.6 * rim), a);
            }
        }
}

}  // namespace art
