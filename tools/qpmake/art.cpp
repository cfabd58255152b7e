#include "tools/qpmake/art.h"

#include "data/colours.h"
#include "data/layout.h"

#include "tools/qpmake/music.h"
#include "tools/qpmake/image_files.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Rgb {
    uint8_t r, g, b;  // 0..63
};

// A 640x480 (or smaller) 8-bit canvas.
struct Canvas {
    unsigned w, h;
    std::vector<uint8_t> px;
    Canvas(unsigned width, unsigned height, uint8_t fill = 0) : w(width), h(height), px(size_t{width} * height, fill) {}
    void set(int x, int y, uint8_t c) {
        if (x >= 0 && y >= 0 && static_cast<unsigned>(x) < w && static_cast<unsigned>(y) < h) px[size_t(y) * w + x] = c;
    }
    void rect(int x0, int y0, int x1, int y1, uint8_t c) {
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) set(x, y, c);
    }
    // Text in the 8x16 font, each pixel `scale` times.
    void text(const std::vector<uint8_t>& font, int x, int y, const std::string& s, uint8_t c, int scale = 1) {
        for (size_t i = 0; i < s.size(); ++i) {
            const uint8_t ch = static_cast<uint8_t>(s[i]);
            for (int row = 0; row < 16; ++row) {
                const uint8_t bits = font.size() == 4096 ? font[ch * 16 + row] : 0;
                for (int col = 0; col < 8; ++col)
                    if (bits & (0x80 >> col))
                        for (int dy = 0; dy < scale; ++dy)
                            for (int dx = 0; dx < scale; ++dx)
                                set(x + static_cast<int>(i) * 8 * scale + col * scale + dx, y + row * scale + dy, c);
            }
        }
    }
};

std::vector<uint8_t> palette_bytes(const std::function<Rgb(unsigned)>& colour) {
    std::vector<uint8_t> p(768);
    for (unsigned i = 0; i < 256; ++i) {
        Rgb c = colour(i);
        p[3 * i] = c.r;
        p[3 * i + 1] = c.g;
        p[3 * i + 2] = c.b;
    }
    return p;
}

Rgb mix(Rgb a, Rgb b, unsigned t, unsigned n) {
    auto m = [&](uint8_t x, uint8_t y) { return static_cast<uint8_t>((x * (n - t) + y * t) / n); };
    return {m(a.r, b.r), m(a.g, b.g), m(a.b, b.b)};
}

// A PCX file of an 8-bit canvas with a 6-bit palette (stored as 8-bit).
std::vector<uint8_t> pcx(const Canvas& c, const std::vector<uint8_t>& palette6) {
    uint8_t palette8[768];
    for (size_t i = 0; i < 768; ++i) palette8[i] = static_cast<uint8_t>(palette6[i] << 2 | palette6[i] >> 4);
    return pcx_file(c.w, c.h, c.px, palette8);
}

// A cel: header, the palette, then the pixels (0 transparent).
std::vector<uint8_t> cel(const Canvas& c, const std::vector<uint8_t>& palette6) {
    std::vector<uint8_t> f = cel_start(c.w, c.h, palette6);
    f.insert(f.end(), c.px.begin(), c.px.end());
    return f;
}

// The reader's fixed colours.
constexpr uint8_t kText = kTextColours[0], kShadow = kShadowColour, kHighlight = kHighlightColour, kBar = kBarColour,
                  kBarShadow = kBarShadowColour, kAccent = kSecondHighlightColour;
constexpr uint8_t kGreen = kTextColours[1], kCyan = kTextColours[2], kPink = kTextColours[3];
constexpr uint8_t kOutline = kArtCursorColours[0], kWhite = kArtCursorColours[1];
constexpr uint8_t kDiskBody = kArtCursorColours[2], kDiskLabel = kArtCursorColours[3], kDiskShutter = kArtCursorColours[4];
// Colours of the background's own drawing.
constexpr uint8_t kPanel = 16, kPanelEdge = 17, kBevelLight = 19, kBevelDark = 20, kFace = 21, kLabel = 22;
constexpr uint8_t kSky = 32;  // 32..63: the gradient behind the panels

// Every colour above has a fixed meaning on the reader's screens. A picture's palette keeps
// them as they are and draws its gradients with the other entries only, so that no shade of a
// picture is a text colour, and the pointer looks the same over a picture as over the menu.
constexpr uint8_t kFixed[] = {0,          kText,      kShadow, kHighlight, kBar,      kBarShadow, kAccent,
                              kGreen,     kCyan,      kPink,   kOutline,   kWhite,    kDiskBody,  kDiskLabel,
                              kDiskShutter, kPanel, kPanelEdge, kBevelLight, kBevelDark, kFace,   kLabel};

}  // namespace

std::vector<uint8_t> art_palette() {
    return palette_bytes([](unsigned i) -> Rgb {
        switch (i) {
            case 0: return {0, 0, 0};
            case kText: return {60, 60, 54};
            case kShadow: return {4, 4, 10};
            case kHighlight: return {63, 54, 12};
            case kBar: return {14, 24, 52};
            case kBarShadow: return {6, 10, 30};
            case kPink: return {63, 40, 52};
            case kAccent: return {63, 38, 10};
            case kGreen: return {36, 62, 36};
            case kCyan: return {34, 58, 63};
            case kOutline: return {0, 0, 0};
            case kWhite: return {63, 63, 63};
            case kDiskBody: return {12, 16, 40};
            case kDiskLabel: return {58, 58, 58};
            case kDiskShutter: return {40, 40, 44};
            case kPanel: return {8, 10, 22};
            case kPanelEdge: return {24, 30, 52};
            case kBevelLight: return {44, 48, 58};
            case kBevelDark: return {10, 12, 18};
            case kFace: return {24, 28, 38};
            case kLabel: return {58, 58, 50};
            default: break;
        }
        if (i >= kSky && i < kSky + 32) return mix({6, 4, 24}, {40, 12, 34}, i - kSky, 31);
        if (i >= 100 && i < 164) return mix({2, 8, 20}, {63, 50, 20}, i - 100, 63);  // the cels' ramp
        if (i >= 164 && i < 196) return mix({20, 63, 40}, {10, 20, 63}, i - 164, 31);
        return mix({8, 8, 8}, {56, 56, 56}, i % 16, 15);
    });
}

namespace {

// ---- True-colour drawing, reduced to the palette at the end ----

struct Colour {
    double r = 0, g = 0, b = 0;  // 0..1
};
Colour operator+(Colour a, Colour b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }
Colour operator*(Colour a, double k) { return {a.r * k, a.g * k, a.b * k}; }
Colour lerp(Colour a, Colour b, double t) { return a * (1 - t) + b * t; }
double clamp01(double v) { return v < 0 ? 0 : v > 1 ? 1 : v; }
double smoothstep(double a, double b, double v) {
    const double t = clamp01((v - a) / (b - a));
    return t * t * (3 - 2 * t);
}

// A colour from 8-bit components, which is how the gradients below are written.
constexpr Colour rgb(int r, int g, int b) { return {r / 255.0, g / 255.0, b / 255.0}; }

// A gradient through evenly spaced stops; t outside 0..1 takes the end colours.
struct Gradient {
    std::vector<Colour> stops;
    Colour at(double t) const {
        t = clamp01(t) * static_cast<double>(stops.size() - 1);
        const size_t i = std::min(static_cast<size_t>(t), stops.size() - 2);
        return lerp(stops[i], stops[i + 1], t - static_cast<double>(i));
    }
};

struct Image {
    unsigned w, h;
    std::vector<Colour> px;
    Image(unsigned width, unsigned height) : w(width), h(height), px(size_t{width} * height) {}
    Colour& at(unsigned x, unsigned y) { return px[size_t{y} * w + x]; }
};

using Chosen = std::vector<std::array<int, 3>>;  // 6-bit colours

// How often each 6-bit colour occurs in the image, its values first spread by a 4x4 ordered
// dither so that a smooth gradient shows as the steps between the DAC's levels it falls on.
std::vector<uint32_t> histogram(const Image& image) {
    static constexpr int kBayer[16] = {0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5};
    std::vector<uint32_t> count(1u << 18, 0);
    for (unsigned y = 0; y < image.h; ++y)
        for (unsigned x = 0; x < image.w; ++x) {
            const double d = (kBayer[(y & 3) * 4 + (x & 3)] + 0.5) / 16.0 - 0.5;
            const Colour& c = image.px[size_t{y} * image.w + x];
            auto q = [&](double v) { return static_cast<uint32_t>(std::clamp(std::lround(clamp01(v) * 63.0 + d), 0L, 63L)); };
            const uint32_t key = q(c.r) << 12 | q(c.g) << 6 | q(c.b);
            ++count[key];
        }

    return count;
}

// At most `entries` colours for the histogram by a median cut: the box of colours with the
// widest range along one axis is split at its median, weighted by the counts, until there
// are enough boxes; each box gives its weighted mean.
Chosen median_cut(const std::vector<uint32_t>& count, size_t entries) {
    // Median cut over the distinct 6-bit colours, weighted by their counts.
    struct Box {
        std::vector<uint32_t> colours;
        int range = 0, axis = 0;
    };
    auto measure = [](Box& b) {
        int lo[3] = {63, 63, 63}, hi[3] = {0, 0, 0};
        for (uint32_t k : b.colours)
            for (int a = 0; a < 3; ++a) {
                const int v = static_cast<int>(k >> (12 - 6 * a) & 63);
                lo[a] = std::min(lo[a], v);
                hi[a] = std::max(hi[a], v);
            }
        b.range = -1;
        for (int a = 0; a < 3; ++a)
            if (hi[a] - lo[a] > b.range) b.range = hi[a] - lo[a], b.axis = a;
    };
    std::vector<Box> boxes(1);
    for (uint32_t k = 0; k < count.size(); ++k)
        if (count[k]) boxes[0].colours.push_back(k);
    measure(boxes[0]);
    while (boxes.size() < entries) {
        size_t widest = 0;
        for (size_t i = 1; i < boxes.size(); ++i)
            if (boxes[i].range > boxes[widest].range) widest = i;
        Box& b = boxes[widest];
        if (b.range <= 0) break;
        const int shift = 12 - 6 * b.axis;
        std::sort(b.colours.begin(), b.colours.end(), [&](uint32_t p, uint32_t q) { return (p >> shift & 63) < (q >> shift & 63); });
        uint64_t total = 0, half = 0;
        for (uint32_t k : b.colours) total += count[k];
        size_t cut = 0;
        while (cut + 1 < b.colours.size() && (half += count[b.colours[cut]]) * 2 < total) ++cut;
        ++cut;
        // Never split inside one value of the axis.
        while (cut < b.colours.size() && (b.colours[cut] >> shift & 63) == (b.colours[cut - 1] >> shift & 63)) ++cut;
        if (cut == b.colours.size()) {
            cut = 1;
            while ((b.colours[cut] >> shift & 63) == (b.colours[0] >> shift & 63)) ++cut;
        }
        Box other;
        other.colours.assign(b.colours.begin() + static_cast<std::ptrdiff_t>(cut), b.colours.end());
        b.colours.resize(cut);
        measure(b);
        measure(other);
        boxes.push_back(std::move(other));
    }
    std::vector<std::array<int, 3>> chosen;
    for (size_t i = 0; i < boxes.size(); ++i) {
        double sum[3] = {0, 0, 0}, n = 0;
        for (uint32_t k : boxes[i].colours) {
            for (int a = 0; a < 3; ++a) sum[a] += static_cast<double>(k >> (12 - 6 * a) & 63) * count[k];
            n += count[k];
        }
        std::array<int, 3> c{};
        for (int a = 0; a < 3; ++a) c[a] = static_cast<int>(std::lround(sum[a] / n));
        chosen.push_back(c);
    }

    return chosen;
}

// The pixels as entries of `entries` (the palette index of each chosen colour).
Canvas diffuse(const Image& image, const Chosen& chosen, const std::vector<uint8_t>& entries) {
    // Each pixel takes the nearest chosen colour of its value plus the error its neighbours
    // left (Floyd-Steinberg), so that a gradient with fewer entries than steps still shades
    // smoothly instead of falling into bands.
    std::vector<int> nearest(1u << 18, -1);
    auto nearest_entry = [&](uint32_t key) {
        int& n = nearest[key];
        if (n < 0) {
            const int r = static_cast<int>(key >> 12), g = static_cast<int>(key >> 6 & 63), b = static_cast<int>(key & 63);
            int best = 1 << 30;
            for (size_t j = 0; j < chosen.size(); ++j) {
                const int dr = r - chosen[j][0], dg = g - chosen[j][1], db = b - chosen[j][2];
                const int e = 3 * dr * dr + 4 * dg * dg + 2 * db * db;
                if (e < best) best = e, n = static_cast<int>(j);
            }
        }
        return static_cast<size_t>(n);
    };
    Canvas canvas(image.w, image.h);
    std::vector<std::array<double, 3>> error(size_t{image.w + 2} * 2, {0, 0, 0});  // this row and the next, with a margin
    for (unsigned y = 0; y < image.h; ++y) {
        std::array<double, 3>* here = &error[(y & 1) * (image.w + 2) + 1];
        std::array<double, 3>* below = &error[((y + 1) & 1) * (image.w + 2) + 1];
        for (unsigned x = 0; x <= image.w + 1; ++x) below[static_cast<int>(x) - 1] = {0, 0, 0};
        for (unsigned x = 0; x < image.w; ++x) {
            const Colour& c = image.px[size_t{y} * image.w + x];
            const double want[3] = {clamp01(c.r) * 63 + here[x][0], clamp01(c.g) * 63 + here[x][1], clamp01(c.b) * 63 + here[x][2]};
            uint32_t key = 0;
            for (int a = 0; a < 3; ++a) key = key << 6 | static_cast<uint32_t>(std::clamp(std::lround(want[a]), 0L, 63L));
            const size_t j = nearest_entry(key);
            canvas.px[size_t{y} * image.w + x] = entries[j];
            for (int a = 0; a < 3; ++a) {
                const double e = std::clamp(want[a] - chosen[j][a], -8.0, 8.0);
                here[x + 1][a] += e * 7 / 16;
                below[static_cast<int>(x) - 1][a] += e * 3 / 16;
                below[x][a] += e * 5 / 16;
                below[x + 1][a] += e * 1 / 16;
            }
        }
    }
    return canvas;
}

// The picture's palette and pixels from a true-colour image: the free entries (all but the
// fixed colours) get the colours a median cut finds, and error diffusion picks among them.
std::vector<uint8_t> to_pcx(const Image& image) {
    std::array<bool, 256> fixed{};
    for (uint8_t i : kFixed) fixed[i] = true;
    std::vector<uint8_t> free_entries;
    for (unsigned i = 0; i < 256; ++i)
        if (!fixed[i]) free_entries.push_back(static_cast<uint8_t>(i));
    const Chosen chosen = median_cut(histogram(image), free_entries.size());
    std::vector<uint8_t> palette = art_palette();
    for (size_t j = 0; j < chosen.size(); ++j)
        for (int a = 0; a < 3; ++a) palette[3 * free_entries[j] + a] = static_cast<uint8_t>(chosen[j][a]);
    return pcx(diffuse(image, chosen, free_entries), palette);
}

// ---- Lettering ----

// How much of the glyph `ch` covers the font-pixel point (u, v): the 8x16 bitmap read with
// bilinear interpolation and cut at one half, which rounds the staircase of a diagonal into a
// straight edge; `soft` is the width of the edge in font pixels, for anti-aliasing.
double glyph_cover(const std::vector<uint8_t>& font, uint8_t ch, double u, double v, double soft) {
    if (font.size() != 4096) return 0;
    auto bit = [&](int col, int row) -> double {
        if (col < 0 || col > 7 || row < 0 || row > 15) return 0;
        return (font[ch * 16 + row] >> (7 - col)) & 1;
    };
    const double fu = u - 0.5, fv = v - 0.5;
    const int c0 = static_cast<int>(std::floor(fu)), r0 = static_cast<int>(std::floor(fv));
    const double tu = fu - c0, tv = fv - r0;
    const double value = (bit(c0, r0) * (1 - tu) + bit(c0 + 1, r0) * tu) * (1 - tv) +
                         (bit(c0, r0 + 1) * (1 - tu) + bit(c0 + 1, r0 + 1) * tu) * tv;
    return smoothstep(0.5 - soft, 0.5 + soft, value);
}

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
void draw_lettering(Image& img, const Lettering& l, const Gradient& face, Colour side, double depth) {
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
                const double t = (py - l.y0) / (16 * l.scale);
                // A thin bright rim at the top-left edge of every stroke.
                const double rim = clamp01(a - l.cover(px - 1.5, py - 1.5));
                c = lerp(c, lerp(face.at(t), rgb(255, 255, 240), 0.6 * rim), a);
            }
        }
}

// ---- The pictures ----

// A small hash, for the stars and the terrain's noise: the same numbers on every build.
double hash01(int x, int y, int seed) {
    uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u + static_cast<uint32_t>(seed) * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return ((h ^ (h >> 16)) & 0xFFFFFF) / static_cast<double>(0x1000000);
}

// Value noise with smooth interpolation, and a few octaves of it.
double noise(double x, double y, int seed) {
    const int ix = static_cast<int>(std::floor(x)), iy = static_cast<int>(std::floor(y));
    const double fx = x - ix, fy = y - iy, sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
    const double a = hash01(ix, iy, seed), b = hash01(ix + 1, iy, seed), c = hash01(ix, iy + 1, seed), d = hash01(ix + 1, iy + 1, seed);
    return (a * (1 - sx) + b * sx) * (1 - sy) + (c * (1 - sx) + d * sx) * sy;
}
double fbm(double x, double y, int octaves, int seed) {
    double sum = 0, amplitude = 0.5, total = 0;
    for (int o = 0; o < octaves; ++o) {
        sum += amplitude * noise(x, y, seed + o);
        total += amplitude;
        x = x * 2.03 + 17.1;
        y = y * 2.03 - 5.3;
        amplitude *= 0.5;
    }
    return sum / total;
}

// A night sky: a deep gradient with a glow near the bottom and a sprinkle of stars.
void draw_night(Image& img, Colour top, Colour glow) {
    for (unsigned y = 0; y < img.h; ++y)
        for (unsigned x = 0; x < img.w; ++x) {
            const double t = y / static_cast<double>(img.h);
            const double dx = (x - img.w / 2.0) / img.w;
            const double g = std::exp(-((1 - t) * (1 - t) * 9 + dx * dx * 5));
            Colour c = lerp(top, glow, g);
            const double s = hash01(static_cast<int>(x), static_cast<int>(y), 7);
            if (s > 0.9975) c = lerp(c, rgb(255, 255, 255), (s - 0.9975) * 400 * (1 - g));
            img.at(x, y) = c;
        }
}

std::vector<uint8_t> title_first(const std::vector<uint8_t>& font) {
    Image img(640, 480);
    draw_night(img, rgb(6, 6, 28), rgb(150, 60, 110));
    // A horizon of soft hills below the glow.
    for (unsigned x = 0; x < 640; ++x) {
        const double ridge = 420 - 30 * fbm(x / 90.0, 0.5, 4, 3);
        for (unsigned y = 0; y < 480; ++y) {
            const double a = smoothstep(ridge - 1, ridge + 1, y + 0.5);
            if (a > 0) img.at(x, y) = lerp(img.at(x, y), lerp(rgb(30, 14, 40), rgb(8, 4, 16), (y - ridge) / 60.0), a);
        }
    }
    const Gradient gold{{rgb(255, 250, 210), rgb(255, 214, 90), rgb(232, 140, 30), rgb(255, 200, 80), rgb(255, 240, 190)}};
    Lettering logo(font, "QUILLORPOST", 125, 6.8);
    logo.x0 = (640 - logo.width()) / 2 - 6;
    draw_lettering(img, logo, gold, rgb(150, 50, 40), 10);
    const Gradient ice{{rgb(230, 250, 255), rgb(120, 200, 255), rgb(200, 240, 255)}};
    Lettering issue(font, "issue 67", 290, 4.5);
    issue.x0 = (640 - issue.width()) / 2 - 3;
    draw_lettering(img, issue, ice, rgb(20, 40, 110), 5);
    return to_pcx(img);
}

std::vector<uint8_t> title_second(const std::vector<uint8_t>& font) {
    Image img(640, 480);
    // Curtains of an aurora over a dark sea-blue sky, brightest around the middle line.
    draw_night(img, rgb(2, 10, 24), rgb(20, 50, 80));
    for (unsigned y = 0; y < 480; ++y)
        for (unsigned x = 0; x < 640; ++x) {
            // The curtain's lower hem waves across the sky; its rays rise from the hem and fade
            // upwards, green near the hem and violet high up.
            const double hem = 250 + 40 * std::sin(x / 110.0) + 18 * std::sin(x / 37.0 + 1.3);
            const double above = (hem - y) / 150.0;
            if (above < -0.1) continue;
            const double rays = 0.35 + 0.65 * fbm(x / 9.0 + 3 * std::sin(x / 80.0), 0.3, 3, 5);
            const double glow = smoothstep(-0.1, 0.02, above) * std::exp(-std::max(above, 0.0) * 2.2) * rays;
            const Colour aurora = lerp(rgb(60, 240, 150), rgb(140, 70, 220), clamp01(above * 0.9));
            img.at(x, y) = img.at(x, y) + aurora * (0.55 * glow);
        }
    const Gradient white{{rgb(255, 255, 255), rgb(210, 235, 255), rgb(160, 200, 240)}};
    Lettering title(font, "a disk magazine", 200, 4.5);
    title.x0 = (640 - title.width()) / 2 - 3;
    draw_lettering(img, title, white, rgb(20, 60, 90), 5);
    const Gradient soft{{rgb(255, 230, 160), rgb(255, 200, 120)}};
    Lettering line(font, "made entirely of our own bytes", 300, 2);
    line.x0 = (640 - line.width()) / 2 - 1;
    draw_lettering(img, line, soft, rgb(60, 30, 20), 2);
    return to_pcx(img);
}

// Escape-time fractals coloured by a smooth iteration count (no steps between the counts),
// each pixel the mean of 2x2 samples.
template <typename Iterate>
std::vector<uint8_t> escape_picture(Iterate iterate, const Gradient& outside, Colour inside) {
    Image img(640, 480);
    for (unsigned y = 0; y < 480; ++y)
        for (unsigned x = 0; x < 640; ++x) {
            Colour sum;
            for (int s = 0; s < 4; ++s) {
                const double fx = x + 0.25 + 0.5 * (s & 1), fy = y + 0.25 + 0.5 * (s >> 1);
                const double mu = iterate(fx, fy);
                sum = sum + (mu < 0 ? inside : outside.at(mu));
            }
            img.at(x, y) = sum * 0.25;
        }
    return to_pcx(img);
}

// The smooth count of z := z^2 + c from z0, scaled to 0..1 over `limit` steps; -1 inside.
double smooth_count(double zr, double zi, double cr, double ci, int limit) {
    for (int n = 0; n < limit; ++n) {
        const double r2 = zr * zr, i2 = zi * zi;
        if (r2 + i2 > 256) {
            const double mu = n + 1 - std::log2(std::log2(r2 + i2) / 2);
            return std::sqrt(std::max(mu, 0.0) / limit);
        }
        zi = 2 * zr * zi + ci;
        zr = r2 - i2 + cr;
    }
    return -1;
}

std::vector<uint8_t> picture_fractal() {
    // Seahorse valley at dawn: night blue far from the set, through rose and orange to a
    // pale gold at its edge.
    const Gradient dawn{{rgb(8, 10, 40), rgb(40, 30, 100), rgb(150, 60, 130), rgb(240, 110, 90), rgb(255, 180, 80),
                         rgb(255, 235, 170), rgb(255, 255, 235)}};
    return escape_picture(
        [](double x, double y) {
            const double cr = -0.7445 + (x - 320) * 0.010 / 640, ci = 0.1115 + (y - 240) * 0.010 / 640;
            return smooth_count(0, 0, cr, ci, 600);
        },
        dawn, rgb(4, 4, 16));
}

std::vector<uint8_t> picture_julia() {
    // The Julia set of c = -0.8 + 0.156i in violet and ice.
    const Gradient ice{{rgb(10, 0, 30), rgb(60, 20, 110), rgb(120, 70, 200), rgb(110, 180, 255), rgb(220, 250, 255), rgb(255, 255, 255)}};
    return escape_picture(
        [](double x, double y) { return smooth_count((x - 320) * 3.2 / 640, (y - 240) * 3.2 / 640, -0.8, 0.156, 300); }, ice,
        rgb(255, 250, 230));
}

std::vector<uint8_t> picture_rings() {
    // Rings on water: three drops whose ripples cross, lit from the top-left, seen from above.
    struct Drop {
        double x, y, wavelength, phase;
    };
    const Drop drops[3] = {{170, 160, 46, 0}, {480, 290, 38, 1.7}, {300, 440, 30, 0.6}};
    auto height = [&](double x, double y) {
        double h = 0;
        for (const Drop& d : drops) {
            const double r = std::hypot(x - d.x, y - d.y);
            h += std::sin(r / d.wavelength * 2 * kPi - d.phase) * std::exp(-r / 180) * smoothstep(0, 30, r);
        }
        return h;
    };
    const Gradient water{{rgb(0, 20, 40), rgb(0, 60, 90), rgb(20, 120, 140), rgb(120, 210, 210), rgb(240, 255, 250)}};
    Image img(640, 480);
    for (unsigned y = 0; y < 480; ++y)
        for (unsigned x = 0; x < 640; ++x) {
            const double hx = height(x + 1.0, y) - height(x - 1.0, y), hy = height(x, y + 1.0) - height(x, y - 1.0);
            // The surface normal (-hx, -hy, k) against a light from up and to the left.
            const double nx = -hx * 3, ny = -hy * 3, nz = 1, len = std::sqrt(nx * nx + ny * ny + nz * nz);
            const double lx = -0.5, ly = -0.6, lz = 0.62;
            const double lit = clamp01((nx * lx + ny * ly + nz * lz) / len);
            img.at(x, y) = water.at(0.3 + 0.25 * y / 480.0 + (lit - 0.62) * 0.8);
        }
    return to_pcx(img);
}

std::vector<uint8_t> picture_stripes() {
    // Raster bars: seven shaded bars weaving across a dark ground, each a lit cylinder, the
    // ones in front covering those behind.
    const Colour hues[7] = {rgb(255, 70, 70), rgb(255, 160, 40), rgb(250, 230, 60), rgb(70, 220, 90),
                            rgb(60, 190, 255), rgb(120, 100, 255), rgb(230, 90, 230)};
    Image img(640, 480);
    for (unsigned y = 0; y < 480; ++y)
        for (unsigned x = 0; x < 640; ++x) img.at(x, y) = lerp(rgb(10, 6, 24), rgb(30, 10, 40), std::abs(y - 240.0) / 240.0);
    struct Bar {
        double phase;
        Colour hue;
    };
    std::vector<Bar> bars;
    for (int i = 0; i < 7; ++i) bars.push_back({i * 2 * kPi / 7, hues[i]});
    for (unsigned x = 0; x < 640; ++x) {
        // Depth order at this column: the bars whose swing has them in front are drawn last.
        std::vector<std::pair<double, int>> order;
        for (int i = 0; i < 7; ++i) order.push_back({std::cos(x / 160.0 + bars[i].phase), i});
        std::sort(order.begin(), order.end());
        for (const auto& [depth, i] : order) {
            const double centre = 240 + 150 * std::sin(x / 160.0 + bars[i].phase) + 25 * std::sin(x / 53.0 + i);
            const double half = 20 + 6 * depth;
            for (unsigned y = 0; y < 480; ++y) {
                const double d = (y + 0.5 - centre) / half;
                if (std::abs(d) >= 1.05) continue;
                const double edge = smoothstep(1.05, 0.95, std::abs(d));
                const double shade = std::sqrt(std::max(0.0, 1 - d * d));
                const double glint = std::pow(std::max(0.0, 1 - std::abs(d + 0.35) * 2.2), 3);
                Colour c = bars[i].hue * (0.15 + 0.85 * shade) * (0.65 + 0.35 * (depth + 1) / 2) + rgb(255, 255, 255) * (0.6 * glint);
                img.at(x, y) = lerp(img.at(x, y), c, edge);
            }
        }
    }
    return to_pcx(img);
}

std::vector<uint8_t> picture_terrain() {
    // A landscape of valleys and snowy ridges under an evening sky, drawn column by column from
    // the front to the horizon at twice the size and scaled down.
    constexpr unsigned kW = 1280, kH = 960;
    auto ground = [](double x, double z) {
        const double h = fbm(x / 180.0, z / 180.0, 6, 11);
        return 260 * h * h + 30 * fbm(x / 40.0, z / 40.0, 3, 29);
    };
    std::vector<Colour> big(size_t{kW} * kH);
    const double horizon = 330, eye = 170, sea = 55;
    const Colour haze = rgb(240, 170, 150);
    for (unsigned y = 0; y < kH; ++y) {
        const double t = y / horizon;
        const Colour sky = lerp(rgb(30, 40, 110), haze, std::pow(clamp01(t), 2.2));
        for (unsigned x = 0; x < kW; ++x) big[size_t{y} * kW + x] = sky;
    }
    for (unsigned x = 0; x < kW; ++x) {
        const double dx = (x - kW / 2.0) / (kW / 2.0);
        double lowest = kH;  // the first row not yet covered in this column
        for (double z = 20; z < 3000 && lowest > 0; z += 0.5 + z * 0.006) {
            const double wx = 400 + dx * z * 0.8, wz = z;
            double h = ground(wx, wz);
            const bool water = h < sea;
            if (water) h = sea;
            const double top = horizon + (eye - h) * 600 / z;
            if (top >= lowest) continue;
            const double slope = (ground(wx + 2, wz) - ground(wx - 2, wz)) * 0.25 + (ground(wx, wz - 2) - ground(wx, wz + 2)) * 0.15;
            const double lit = clamp01(0.65 + slope * 0.12);
            Colour c;
            if (water)
                c = lerp(rgb(16, 28, 80), rgb(120, 90, 150), smoothstep(20, 900, z) + 0.04 * std::sin(wx / 5.0 + wz / 17.0));
            else if (h < sea + 8)
                c = rgb(200, 170, 120) * lit;
            else if (h < 150)
                c = lerp(rgb(40, 110, 40), rgb(110, 100, 60), (h - sea) / 95.0) * lit;
            else
                c = lerp(rgb(120, 110, 100), rgb(250, 245, 255), smoothstep(170, 200, h)) * lit;
            const double fog = smoothstep(150, 2900, z);
            c = lerp(c, haze, fog * 0.9);
            for (int y = std::max(0, static_cast<int>(std::ceil(top))); y < static_cast<int>(lowest); ++y) big[size_t(y) * kW + x] = c;
            lowest = std::max(0.0, std::ceil(top));
        }
    }
    Image img(640, 480);
    for (unsigned y = 0; y < 480; ++y)
        for (unsigned x = 0; x < 640; ++x) {
            const size_t i = size_t{2 * y} * kW + 2 * x;
            img.at(x, y) = (big[i] + big[i + 1] + big[i + kW] + big[i + kW + 1]) * 0.25;
        }
    return to_pcx(img);
}

std::vector<uint8_t> picture_plasma() {
    // A 320x200 plasma in a gradient that ends where it begins, so its sums of waves never
    // meet a seam. Its resolution field says 320, so the reader shows it in mode 13h.
    const Gradient glow{{rgb(20, 10, 60), rgb(120, 30, 120), rgb(240, 90, 80), rgb(255, 200, 90), rgb(255, 245, 200),
                         rgb(90, 200, 220), rgb(20, 60, 140), rgb(20, 10, 60)}};
    Image img(320, 200);
    for (unsigned y = 0; y < 200; ++y)
        for (unsigned x = 0; x < 320; ++x) {
            const double v = std::sin(x / 16.0) + std::sin(y / 11.0) + std::sin((x + y) / 23.0) + std::sin(std::hypot(x - 160.0, y - 100.0) / 9.0);
            const double t = v / 4 + 1;  // 0..2: twice round
            img.at(x, y) = glow.at(t - std::floor(t));
        }
    return to_pcx(img);
}

// ---- The reader's own screens ----

// The labels of the buttons, in the bar's order.
constexpr const char* kButtonLabels[7] = {"<", ">", "ESC", "\x0E", "SAVE", "QUIT", "COLOUR"};

Canvas button_image(const std::vector<uint8_t>& font, unsigned b, bool pressed) {
    struct {
        unsigned w;
        const char* label;
    } s{layout::kButtonLooks[b].width, kButtonLabels[b]};
    Canvas c(s.w, layout::kButtonHeight, kFace);
    const uint8_t top = pressed ? kBevelDark : kBevelLight, bottom = pressed ? kBevelLight : kBevelDark;
    c.rect(0, 0, static_cast<int>(s.w) - 1, 1, top);
    c.rect(0, 0, 1, 34, top);
    c.rect(0, 33, static_cast<int>(s.w) - 1, 34, bottom);
    c.rect(static_cast<int>(s.w) - 2, 0, static_cast<int>(s.w) - 1, 34, bottom);
    const std::string label = s.label;
    const int tx = (static_cast<int>(s.w) - 8 * static_cast<int>(label.size())) / 2 + (pressed ? 1 : 0);
    c.text(font, tx, 10 + (pressed ? 1 : 0), label, kLabel);
    return c;
}

std::vector<uint8_t> background(const std::vector<uint8_t>& font) {
    Canvas c(640, 480);
    for (unsigned y = 0; y < c.h; ++y)
        for (unsigned x = 0; x < c.w; ++x) c.px[y * c.w + x] = static_cast<uint8_t>(kSky + (y * 31 / c.h + ((x ^ y) & 1)) % 32);
    c.rect(4, 56, 635, 84, kPanel);  // the header bar with the title and the page counter
    c.rect(4, 56, 635, 57, kPanelEdge);
    c.rect(4, 94, 635, 408, kPanel);  // the text window
    c.rect(4, 94, 635, 95, kPanelEdge);
    c.rect(4, 407, 635, 408, kPanelEdge);
    c.text(font, 24, 16, "QUILLORPOST", kHighlight, 2);
    c.text(font, 440, 24, "disk magazine", kText);
    c.rect(40, 424, 600, 468, kPanel);  // the button bar: previous pressed, the rest released
    for (unsigned b = 0; b < 7; ++b) {
        Canvas img = button_image(font, b, b == 0);
        for (unsigned y = 0; y < img.h; ++y)
            for (unsigned x = 0; x < img.w; ++x)
                c.set(static_cast<int>(layout::kButtonLooks[b].x + x), static_cast<int>(layout::kButtonBarY + y),
                      img.px[y * img.w + x]);
    }
    return pcx(c, art_palette());
}

std::vector<uint8_t> buttons(const std::vector<uint8_t>& font) {
    std::vector<uint8_t> out;
    for (unsigned k = 0; k < 7; ++k) {
        for (bool pressed : {false, true}) {
            auto image = cel(button_image(font, layout::kButtonStoreOrder[k], pressed), art_palette());
            out.insert(out.end(), image.begin(), image.end());
        }
    }
    return out;
}

std::vector<uint8_t> cursors() {
    std::vector<uint8_t> out(1024, 0);
    // The arrow: outlined, pointing to the top-left corner.
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x <= y && x < 9; ++x) out[y * 16 + x] = (x == 0 || x == y || y == 11) ? kOutline : kWhite;
    for (int y = 11; y < 16; ++y) out[y * 16 + 4 + (y - 11) / 2] = kOutline, out[y * 16 + 5 + (y - 11) / 2] = kWhite;
    // The page labels: PREV and NEXT in a 3x5 pixel face.
    static const char* const kGlyphs[2][4] = {{"111101111100100", "111101110101101", "111100110100111", "101101101101010"},
                                              {"101111111111101", "111100110100111", "101101010101101", "111010010010010"}};
    for (int label = 0; label < 2; ++label)
        for (int g = 0; g < 4; ++g)
            for (int i = 0; i < 15; ++i)
                if (kGlyphs[label][g][i] == '1') out[256 * (1 + label) + (5 + i / 3) * 16 + g * 4 + i % 3] = kOutline;
    // The floppy disk.
    uint8_t* disk = out.data() + 768;
    for (int y = 1; y < 15; ++y)
        for (int x = 1; x < 15; ++x) disk[y * 16 + x] = kDiskBody;
    for (int y = 1; y < 6; ++y)
        for (int x = 4; x < 11; ++x) disk[y * 16 + x] = kDiskShutter;
    for (int y = 9; y < 14; ++y)
        for (int x = 3; x < 13; ++x) disk[y * 16 + x] = kDiskLabel;
    return out;
}

// Small decorations ("cel-star-3"): stars, rings, boxes, dots and waves in five sizes, in
// the warm ramp of the background palette.
bool shape_cel(const std::string& name, std::vector<uint8_t>& out) {
    if (name.size() < 7 || name[name.size() - 2] != '-' || name.back() < '1' || name.back() > '5') return false;
    const std::string kind = name.substr(4, name.size() - 6);
    if (kind != "star" && kind != "ring" && kind != "box" && kind != "dot" && kind != "wave") return false;
    const int n = name.back() - '0', size = 16 + 8 * n;
    Canvas c(static_cast<unsigned>(size), static_cast<unsigned>(size), 0);
    const uint8_t colour = static_cast<uint8_t>(100 + 10 * n);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const double dx = x - size / 2.0 + 0.5, dy = y - size / 2.0 + 0.5, r = std::hypot(dx, dy);
            bool on = false;
            if (kind == "star") on = r < size / 2.0 * (0.55 + 0.45 * std::cos(5 * std::atan2(dy, dx)));
            if (kind == "ring") on = r < size / 2.0 && r > size / 3.0;
            if (kind == "box") on = x < 2 || y < 2 || x >= size - 2 || y >= size - 2;
            if (kind == "dot") on = r < size / 3.0;
            if (kind == "wave") on = std::abs(y - size / 2.0 - size / 4.0 * std::sin(x * 6.28 / size)) < 2;
            if (on) c.set(x, y, colour);
        }
    }
    out = cel(c, art_palette());
    return true;
}

std::vector<uint8_t> picture_cel(const std::string& name, const std::vector<uint8_t>& font) {
    Canvas c(name == "cel-uj" ? 112 : 64, 48, 0);
    if (name == "cel-uj") {
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 112; ++x) {
                const double dx = (x - 56) / 56.0, dy = (y - 24) / 24.0;
                if (dx * dx + dy * dy <= 1) c.set(x, y, static_cast<uint8_t>(dx * dx + dy * dy > 0.8 ? kHighlight : kAccent));
            }
        c.text(font, 40, 16, "NEW", kWhite);
    } else if (name == "cel-music") {
        c.rect(18, 30, 27, 39, kHighlight);
        c.rect(40, 26, 49, 35, kHighlight);
        c.rect(26, 6, 27, 36, kHighlight);
        c.rect(48, 2, 49, 32, kHighlight);
        c.rect(26, 2, 49, 7, kHighlight);
    } else {
        c.rect(8, 6, 56, 44, kDiskBody);
        c.rect(20, 6, 44, 18, kDiskShutter);
        c.rect(14, 28, 50, 42, kDiskLabel);
    }
    return cel(c, art_palette());
}

// Four planes of a 640x480 16-colour picture in colours 0, 1, 2, 3 and 5: a banner and a
// framed panel on a grey ground.
std::vector<uint8_t> intro() {
    std::vector<uint8_t> colour(640 * 480, 0);
    auto fill = [&](int x0, int y0, int x1, int y1, uint8_t c) {
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) colour[y * 640 + x] = c;
    };
    fill(0, 0, 639, 90, 1);
    fill(0, 86, 639, 90, 3);
    fill(20, 110, 619, 460, 3);
    fill(24, 114, 615, 456, 0);
    for (int x = 30; x < 610; x += 20) fill(x, 40, x + 10, 50, 5);
    std::vector<uint8_t> out(4 * 38400, 0);
    for (unsigned p = 0; p < 4; ++p)
        for (unsigned i = 0; i < 640 * 480; ++i)
            if (colour[i] & (1 << p)) out[p * 38400 + i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
    return out;
}

}  // namespace

bool make_art(const std::string& name, const std::vector<uint8_t>& font, std::vector<uint8_t>& out) {
    if (name.rfind("module-", 0) == 0) return make_module(name, out);
    using Maker = std::function<std::vector<uint8_t>()>;
    const std::pair<const char*, Maker> kArt[] = {
        {"background", [&] { return background(font); }},
        {"buttons", [&] { return buttons(font); }},
        {"cursors", [] { return cursors(); }},
        {"title1", [&] { return title_first(font); }},
        {"title2", [&] { return title_second(font); }},
        {"picture-fractal", [] { return picture_fractal(); }},
        {"picture-julia", [] { return picture_julia(); }},
        {"picture-rings", [] { return picture_rings(); }},
        {"picture-stripes", [] { return picture_stripes(); }},
        {"picture-terrain", [] { return picture_terrain(); }},
        {"picture-plasma", [] { return picture_plasma(); }},
        {"cel-uj", [&] { return picture_cel("cel-uj", font); }},
        {"cel-music", [&] { return picture_cel("cel-music", font); }},
        {"cel-disk", [&] { return picture_cel("cel-disk", font); }},
        {"intro", [] { return intro(); }},
    };
    for (const auto& [art, make] : kArt)
        if (name == art) {
            out = make();
            return true;
        }
    return name.rfind("cel-", 0) == 0 && shape_cel(name, out);
}

std::string art_lettering(const std::string& name) {
    std::string labels;
    for (const char* label : kButtonLabels) labels += label;
    if (name == "buttons") return labels;
    if (name == "background") return labels + "QUILLORPOST" + "disk magazine";
    if (name == "title1") return "QUILLORPOST issue 67";
    if (name == "title2") return "a disk magazine made entirely of our own bytes";
    return "";
}
