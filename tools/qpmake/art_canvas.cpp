/*
 * Packs a canvas and a palette into PCX or cel bytes, and defines the palette the art shares.
 * Palettes are 768 bytes of red, green and blue with 6-bit components; cel() passes them on
 * unchanged, while pcx() widens them to 8 bits. art_palette() describes its entries one index at a
 * time and lets palette_bytes() lay them out.
 */
#include "tools/qpmake/art_canvas.h"

#include "tools/qpmake/image_files.h"

namespace art {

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

// Whole-number blending that rounds down. `t` must not exceed `n`, since n - t is unsigned, and
// `n` must not be zero. From 6 to 40 at 15 of 31 gives (6 * 16 + 40 * 15) / 31 = 22.
Rgb mix(Rgb a, Rgb b, unsigned t, unsigned n) {
    auto m = [&](uint8_t x, uint8_t y) { return static_cast<uint8_t>((x * (n - t) + y * t) / n); };
    return {m(a.r, b.r), m(a.g, b.g), m(a.b, b.b)};
}

std::vector<uint8_t> pcx(const Canvas& c, const std::vector<uint8_t>& palette6) {
    uint8_t palette8[768];
    // Repeating the top two bits at the bottom stretches the range fully: 63 becomes 255 and 32
    // becomes 130, where a plain shift would stop at 252.
    for (size_t i = 0; i < 768; ++i) palette8[i] = static_cast<uint8_t>(palette6[i] << 2 | palette6[i] >> 4);
    return pcx_file(c.w, c.h, c.px, palette8);
}

std::vector<uint8_t> cel(const Canvas& c, const std::vector<uint8_t>& palette6) {
    std::vector<uint8_t> f = cel_start(c.w, c.h, palette6);
    f.insert(f.end(), c.px.begin(), c.px.end());
    return f;
}

}  // namespace art

using namespace art;

std::vector<uint8_t> art_palette() {
    return palette_bytes([](unsigned i) -> Rgb {
        // Fixed colours are settled before the ramps, so one that falls inside a ramp's range
        // keeps its own value. Two names sharing an index would not compile.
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
        // Whatever is left becomes greys that repeat every 16 entries.
        return mix({8, 8, 8}, {56, 56, 56}, i % 16, 15);
    });
}

