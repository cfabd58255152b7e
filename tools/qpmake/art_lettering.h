// Anti-aliased lettering in the 8x16 font for the title pictures: glyphs read with
// interpolation so their diagonals come out straight, spaced by their own widths, and drawn
// with depth.
#pragma once

#include <string>
#include <vector>

#include "tools/qpmake/art_quantise.h"

namespace art {

// How much of the glyph `ch` covers the font-pixel point (u, v): the 8x16 bitmap read with
// bilinear interpolation and cut at one half, which rounds the staircase of a diagonal into a
// straight edge; `soft` is the width of the edge in font pixels, for anti-aliasing.
double glyph_cover(const std::vector<uint8_t>& font, uint8_t ch, double u, double v, double soft);

// A line of text set at `scale` screen pixels per font pixel with its top-left corner at
// (x0, y0), spaced by the letters' own widths (the ink of each glyph and a gap of one font
// pixel, a space 4 pixels wide) rather than in the font's fixed cells of 8, so that a narrow
// I does not stand in a wide gap.
struct Lettering {
    const std::vector<uint8_t>* font = nullptr;
    std::string text;
    double x0 = 0, y0 = 0, scale = 1;
    std::vector<double> cell;   // where each glyph's 8-pixel cell begins, in font pixels from x0
    std::vector<double> ink;    // where its ink begins and
    std::vector<double> ends;   // ends, likewise
    double advance = 0;         // the width of the whole line in font pixels

    Lettering(const std::vector<uint8_t>& f, const std::string& t, double top, double size) : font(&f), text(t), y0(top), scale(size) {
        double pen = 0;
        for (const char c : text) {
            int first = 8, last = -1;
            for (int row = 0; f.size() == 4096 && row < 16; ++row)
                for (int col = 0; col < 8; ++col)
                    if (f[static_cast<uint8_t>(c) * 16 + row] & (0x80 >> col)) first = std::min(first, col), last = std::max(last, col);
            if (last < 0) first = 0, last = 3;  // a space, or a glyph the font lacks
            cell.push_back(pen - first);
            ink.push_back(pen);
            ends.push_back(pen + last - first + 1);
            pen += last - first + 1 + 1.0;
        }
        advance = std::max(0.0, pen - 1.0);
    }
    double cover(double x, double y) const {
        const double u = (x - x0) / scale, v = (y - y0) / scale;
        if (v < -1 || v > 17) return 0;
        double best = 0;
        for (size_t i = 0; i < text.size(); ++i)
            if (u > ink[i] - 1 && u < ends[i] + 1)
                best = std::max(best, glyph_cover(*font, static_cast<uint8_t>(text[i]), u - cell[i], v, 0.6 / scale + 0.04));
        return best;
    }
    double width() const { return advance * scale; }
};

// Lettering with depth: a dark shadow cast down to the right, an extruded side in `side`
// fading to dark towards the back, and the face in the gradient `face` from top to bottom.
void draw_lettering(Image& img, const Lettering& l, const Gradient& face, Colour side, double depth);

}  // namespace art
