#include "tools/qpmake/art.h"

#include "tools/qpmake/music.h"

#include <cmath>
#include <cstring>
#include <functional>

namespace {

// Palette indices the reader uses, and the looks we give them.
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

// A PCX file of an 8-bit canvas with a 6-bit palette (stored as 8-bit), with 640 in the
// resolution field for 640-wide pictures so the reader keeps its 640x480 mode.
std::vector<uint8_t> pcx(const Canvas& c, const std::vector<uint8_t>& palette6) {
    std::vector<uint8_t> f(128, 0);
    f[0] = 0x0A;
    f[1] = 5;
    f[2] = 1;
    f[3] = 8;
    f[8] = static_cast<uint8_t>(c.w - 1);
    f[9] = static_cast<uint8_t>((c.w - 1) >> 8);
    f[10] = static_cast<uint8_t>(c.h - 1);
    f[11] = static_cast<uint8_t>((c.h - 1) >> 8);
    f[12] = static_cast<uint8_t>(c.w);
    f[13] = static_cast<uint8_t>(c.w >> 8);
    f[14] = static_cast<uint8_t>(c.h);
    f[15] = static_cast<uint8_t>(c.h >> 8);
    f[65] = 1;
    f[66] = static_cast<uint8_t>(c.w);
    f[67] = static_cast<uint8_t>(c.w >> 8);
    f[68] = 1;
    for (unsigned y = 0; y < c.h; ++y) {
        const uint8_t* row = c.px.data() + size_t{y} * c.w;
        for (unsigned x = 0; x < c.w;) {
            unsigned run = 1;
            while (x + run < c.w && run < 63 && row[x + run] == row[x]) ++run;
            if (run > 1 || row[x] >= 0xC0) f.push_back(static_cast<uint8_t>(0xC0 | run));
            f.push_back(row[x]);
            x += run;
        }
    }
    f.push_back(0x0C);
    for (uint8_t v : palette6) f.push_back(static_cast<uint8_t>(v << 2 | v >> 4));
    return f;
}

// A cel: header, the palette, then the pixels (0 transparent).
std::vector<uint8_t> cel(const Canvas& c, const std::vector<uint8_t>& palette6) {
    std::vector<uint8_t> f(32, 0);
    f[0] = 0x19;
    f[1] = 0x91;
    f[2] = static_cast<uint8_t>(c.w);
    f[3] = static_cast<uint8_t>(c.w >> 8);
    f[4] = static_cast<uint8_t>(c.h);
    f[5] = static_cast<uint8_t>(c.h >> 8);
    f[10] = 8;
    const uint32_t size = c.w * c.h;
    std::memcpy(&f[12], &size, 4);
    f.insert(f.end(), palette6.begin(), palette6.end());
    f.insert(f.end(), c.px.begin(), c.px.end());
    return f;
}

// The reader's fixed colours.
constexpr uint8_t kText = 4, kShadow = 7, kHighlight = 0x49, kBar = 0x4A, kBarShadow = 0x4C, kAccent = 0x53;
constexpr uint8_t kGreen = 0x68, kCyan = 0x8A, kPink = 0x4B, kOutline = 197, kWhite = 254;
constexpr uint8_t kDiskBody = 6, kDiskLabel = 18, kDiskShutter = 225;
// Colours of the background's own drawing.
constexpr uint8_t kPanel = 16, kPanelEdge = 17, kBevelLight = 19, kBevelDark = 20, kFace = 21, kLabel = 22;
constexpr uint8_t kSky = 32;  // 32..63: the gradient behind the panels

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
        if (i >= 100 && i < 164) return mix({2, 8, 20}, {63, 50, 20}, i - 100, 63);  // picture ramp
        if (i >= 164 && i < 196) return mix({20, 63, 40}, {10, 20, 63}, i - 164, 31);
        return mix({8, 8, 8}, {56, 56, 56}, i % 16, 15);
    });
}

namespace {

struct ButtonSpec {
    unsigned x, w;
    const char* label;
};
constexpr ButtonSpec kButtons[7] = {{62, 35, "<"}, {138, 36, ">"}, {203, 35, "ESC"}, {271, 35, "\x0E"},
                                    {338, 62, "SAVE"}, {424, 52, "QUIT"}, {499, 73, "COLOUR"}};
// Store order: previous, colour, quit, back, next, save, music; released then pressed.
constexpr unsigned kStoreOrder[7] = {0, 6, 5, 2, 1, 4, 3};

Canvas button_image(const std::vector<uint8_t>& font, unsigned b, bool pressed) {
    const ButtonSpec& s = kButtons[b];
    Canvas c(s.w, 35, kFace);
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

void draw_sky(Canvas& c) {
    for (unsigned y = 0; y < c.h; ++y)
        for (unsigned x = 0; x < c.w; ++x) c.px[y * c.w + x] = static_cast<uint8_t>(kSky + (y * 31 / c.h + ((x ^ y) & 1)) % 32);
}

}  // namespace

bool make_art(const std::string& name, const std::vector<uint8_t>& font, std::vector<uint8_t>& out) {
    if (name.rfind("module-", 0) == 0) return make_module(name, out);
    const auto palette = art_palette();
    if (name == "background") {
        Canvas c(640, 480);
        draw_sky(c);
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
            for (unsigned y = 0; y < 35; ++y)
                for (unsigned x = 0; x < img.w; ++x) c.set(static_cast<int>(kButtons[b].x + x), static_cast<int>(429 + y), img.px[y * img.w + x]);
        }
        out = pcx(c, palette);
        return true;
    }
    if (name == "buttons") {
        out.clear();
        for (unsigned k = 0; k < 7; ++k) {
            for (bool pressed : {false, true}) {
                auto image = cel(button_image(font, kStoreOrder[k], pressed), palette);
                out.insert(out.end(), image.begin(), image.end());
            }
        }
        return true;
    }
    if (name == "cursors") {
        out.assign(1024, 0);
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
        return true;
    }
    if (name == "title1" || name == "title2") {
        const bool first = name == "title1";
        Canvas c(640, 480);
        for (unsigned y = 0; y < 480; ++y)
            for (unsigned x = 0; x < 640; ++x) {
                const double d = std::hypot(static_cast<double>(x) - 320.0, static_cast<double>(y) - 240.0);
                c.px[y * 640 + x] = static_cast<uint8_t>(100 + static_cast<int>(first ? d / 6 + x / 32 : 63 - d / 7 + y / 40) % 64);
            }
        if (first) {
            c.text(font, 56, 150, "QUILLORPOST", kWhite, 4);
            c.text(font, 200, 250, "issue 67", kHighlight, 3);
        } else {
            c.text(font, 120, 180, "a disk magazine", kWhite, 3);
            c.text(font, 140, 260, "made entirely of our own bytes", kText, 1);
        }
        out = pcx(c, palette);
        return true;
    }
    if (name == "picture-fractal") {
        Canvas c(640, 480);
        for (unsigned y = 0; y < 480; ++y)
            for (unsigned x = 0; x < 640; ++x) {
                double cr = -2.2 + x * 3.2 / 640, ci = -1.2 + y * 2.4 / 480, zr = 0, zi = 0;
                int n = 0;
                while (n < 63 && zr * zr + zi * zi < 4) {
                    double t = zr * zr - zi * zi + cr;
                    zi = 2 * zr * zi + ci;
                    zr = t;
                    ++n;
                }
                c.px[y * 640 + x] = static_cast<uint8_t>(n == 63 ? 0 : 100 + n);
            }
        out = pcx(c, palette);
        return true;
    }
    if (name == "picture-julia" || name == "picture-rings" || name == "picture-stripes" || name == "picture-terrain") {
        Canvas c(640, 480);
        for (unsigned y = 0; y < 480; ++y) {
            for (unsigned x = 0; x < 640; ++x) {
                int v = 0;
                if (name == "picture-julia") {
                    double zr = -1.6 + x * 3.2 / 640, zi = -1.2 + y * 2.4 / 480;
                    int n = 0;
                    while (n < 63 && zr * zr + zi * zi < 4) {
                        const double t = zr * zr - zi * zi - 0.8;
                        zi = 2 * zr * zi + 0.156;
                        zr = t;
                        ++n;
                    }
                    v = n == 63 ? -100 : n;
                } else if (name == "picture-rings") {
                    const double d1 = std::hypot(x - 200.0, y - 200.0), d2 = std::hypot(x - 460.0, y - 300.0);
                    v = static_cast<int>(d1 / 6 + d2 / 9) % 64;
                } else if (name == "picture-stripes") {
                    v = static_cast<int>(x / 10 + 8 * std::sin(y / 30.0) + y / 40) % 64;
                } else {
                    const double h = std::sin(x / 53.0) * std::cos(y / 41.0) + 0.5 * std::sin((x + 2 * y) / 23.0);
                    v = static_cast<int>((h + 1.5) * 21) % 64;
                }
                c.px[y * 640 + x] = static_cast<uint8_t>(v < 0 ? 0 : 100 + v);
            }
        }
        out = pcx(c, palette);
        return true;
    }
    if (name.rfind("cel-", 0) == 0 && name.size() > 6 && name[name.size() - 2] == '-') {
        // Small decorations: stars, rings, boxes, dots and waves in five sizes.
        const std::string kind = name.substr(4, name.size() - 6);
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
        out = cel(c, palette);
        return true;
    }
    if (name == "picture-plasma") {
        Canvas c(320, 200);
        for (unsigned y = 0; y < 200; ++y)
            for (unsigned x = 0; x < 320; ++x) {
                const double v = std::sin(x / 16.0) + std::sin(y / 11.0) + std::sin((x + y) / 23.0) + std::sin(std::hypot(x - 160.0, y - 100.0) / 9.0);
                c.px[y * 320 + x] = static_cast<uint8_t>(164 + static_cast<int>((v + 4) * 31 / 8) % 32);
            }
        // A 320x200 picture: its resolution field says 320, so the reader shows it in mode 13h.
        out = pcx(c, palette);
        return true;
    }
    if (name == "cel-uj" || name == "cel-music" || name == "cel-disk") {
        Canvas c(name == "cel-uj" ? 112 : 64, name == "cel-uj" ? 48 : 48, 0);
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
        out = cel(c, palette);
        return true;
    }
    if (name == "intro") {
        // Four planes of a 640x480 16-colour picture in colours 0, 1, 2, 3 and 5: a banner and a
        // framed panel on a grey ground.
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
        out.assign(4 * 38400, 0);
        for (unsigned p = 0; p < 4; ++p)
            for (unsigned i = 0; i < 640 * 480; ++i)
                if (colour[i] & (1 << p)) out[p * 38400 + i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
        return true;
    }
    return false;
}
