// The builder's 8-bit drawing for the sample issue's art: a paletted canvas, the reader's fixed
// colours and the background's own, and the PCX and cel files made from a canvas.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "data/colours.h"
#include "tools/qpmake/art.h"

namespace art {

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

// A palette (6-bit components) of 256 colours given entry by entry.
std::vector<uint8_t> palette_bytes(const std::function<Rgb(unsigned)>& colour);
// The colour t/n of the way from a to b.
Rgb mix(Rgb a, Rgb b, unsigned t, unsigned n);
// A PCX file of an 8-bit canvas with a 6-bit palette (stored as 8-bit).
std::vector<uint8_t> pcx(const Canvas& c, const std::vector<uint8_t>& palette6);
// A cel: header, the palette, then the pixels (0 transparent).
std::vector<uint8_t> cel(const Canvas& c, const std::vector<uint8_t>& palette6);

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
inline constexpr uint8_t kFixed[] = {0,         kText,      kShadow,     kHighlight, kBar,      kBarShadow, kAccent,
                                     kGreen,    kCyan,      kPink,       kOutline,   kWhite,    kDiskBody,  kDiskLabel,
                                     kDiskShutter, kPanel,  kPanelEdge,  kBevelLight, kBevelDark, kFace,   kLabel};

}  // namespace art
