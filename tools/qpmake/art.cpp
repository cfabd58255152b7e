/*
 * Draws a magazine's artwork in code and hands a piece out by its name as finished bytes. make_art
 * is the way in: it sends module names to make_module, looks the rest up in a table of makers and
 * tries the small decorations last. Most makers here paint palette indices on a Canvas and pack it
 * with art_palette through pcx or cel, while the cursor shapes and the intro are written as raw
 * bytes. background and buttons both draw through button_image, so the bar and the separate button
 * images match. Nothing is kept from one call to the next.
 */
#include "tools/qpmake/art.h"

#include <cmath>
#include <functional>

#include "data/layout.h"
#include "tools/qpmake/art_canvas.h"
#include "tools/qpmake/art_pictures.h"
#include "tools/qpmake/music.h"

// The reader's own screens (the background with its button bar, the buttons, the cursor
// shapes, the cels and the intro backdrop), and the table of every piece of art by name.

using namespace art;

namespace {

// The labels of the buttons, in the bar's order.
constexpr const char* kButtonLabels[7] = {"<", ">", "ESC", "\x0E", "SAVE", "QUIT", "COLOUR"};

// Pressing swaps the light and dark bevels and moves the label one pixel right and down. The bevel
// rows are written for a height of 35, so a change of layout::kButtonHeight needs them changed
// too.
Canvas button_image(const std::vector<uint8_t>& font, unsigned b, bool pressed) {
    struct {
        unsigned w;
        const char* label;
    } s{layout::kButtonLooks[b].width, kButtonLabels[b]};
    Canvas c(s.w, layout::kButtonHeight, kFace);
    const uint8_t top = pressed ? kBevelDark : kBevelLight, bottom = pressed ? kBevelLight : kBevelDark;
    c.rect(0, 0, static_cast<int>(s.w) - 1, 1, top);
    c.rect(0, 0, 1, 34, top);
    // Drawn after the top and left bevels, so the bottom and right colour wins in the two corners
    // they share.
    c.rect(0, 33, static_cast<int>(s.w) - 1, 34, bottom);
    c.rect(static_cast<int>(s.w) - 2, 0, static_cast<int>(s.w) - 1, 34, bottom);
    const std::string label = s.label;
    // Centres the label at 8 pixels a character: "SAVE" takes 32, so a button 60 wide would start
    // it at 14, or 15 when pressed.
    const int tx = (static_cast<int>(s.w) - 8 * static_cast<int>(label.size())) / 2 + (pressed ? 1 : 0);
    c.text(font, tx, 10 + (pressed ? 1 : 0), label, kLabel);
    return c;
}

std::vector<uint8_t> background(const std::vector<uint8_t>& font, const std::string& magazine) {
    Canvas c(640, 480);
    // The gradient term runs from 0 to 30 down the screen and the checkerboard of x ^ y adds 0 or
    // 1, which blends neighbouring shades. The sum stays within the 32 entries from kSky.
    for (unsigned y = 0; y < c.h; ++y)
        for (unsigned x = 0; x < c.w; ++x) c.px[y * c.w + x] = static_cast<uint8_t>(kSky + (y * 31 / c.h + ((x ^ y) & 1)) % 32);
    c.rect(4, 56, 635, 84, kPanel);  // the header bar with the title and the page counter
    c.rect(4, 56, 635, 57, kPanelEdge);
    c.rect(4, 94, 635, 408, kPanel);  // the text window
    c.rect(4, 94, 635, 95, kPanelEdge);
    c.rect(4, 407, 635, 408, kPanelEdge);
    // The logo: the magazine's name (its 21 characters at twice the font's size end at x 360).
    c.text(font, 24, 16, magazine.empty() ? "QUILLORPOST" : magazine, kHighlight, 2);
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

// Fourteen cels end to end with no index between them, released before pressed for each button.
// They follow kButtonStoreOrder, not the bar's order, so whatever reads them depends on this
// sequence.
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

// Four 16x16 shapes of one byte a pixel, 256 bytes apiece: arrow, PREV, NEXT and disk. Pixels not
// drawn stay 0.
std::vector<uint8_t> cursors() {
    std::vector<uint8_t> out(1024, 0);
    // The arrow: outlined, pointing to the top-left corner.
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x <= y && x < 9; ++x) out[y * 16 + x] = (x == 0 || x == y || y == 11) ? kOutline : kWhite;
    // The arrow's tail, two pixels wide, steps right every second row: columns 4 and 5 in row 11,
    // 6 and 7 in row 15. Row 11 overwrites part of the arrow's base.
    for (int y = 11; y < 16; ++y) out[y * 16 + 4 + (y - 11) / 2] = kOutline, out[y * 16 + 5 + (y - 11) / 2] = kWhite;
    // The page labels: PREV and NEXT in a 3x5 pixel face.
    static const char* const kGlyphs[2][4] = {{"111101111100100", "111101110101101", "111100110100111", "101101101101010"},
                                              {"101111111111101", "111100110100111", "101101010101101", "111010010010010"}};
    // Four glyphs at a pitch of 4 fill 15 of the 16 columns, in rows 5 to 9. The centre of the X
    // in NEXT (label 1, g 2, i 7) lands at 512 + 7 * 16 + 8 + 1 = 633.
    for (int label = 0; label < 2; ++label)
        for (int g = 0; g < 4; ++g)
            for (int i = 0; i < 15; ++i)
                if (kGlyphs[label][g][i] == '1') out[256 * (1 + label) + (5 + i / 3) * 16 + g * 4 + i % 3] = kOutline;
    // The floppy disk.
    uint8_t* disk = out.data() + 768;
    // The body goes first because the shutter and the label are painted over it.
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
    // The length check keeps the substr below in range and leaves a kind of at least one
    // character. The first four characters are not looked at here; make_art has already matched
    // "cel-". A refused name leaves `out` untouched.
    if (name.size() < 7 || name[name.size() - 2] != '-' || name.back() < '1' || name.back() > '5') return false;
    // Drops "cel-" in front and the dash and digit behind: "cel-star-3" has 10 characters, so 4
    // are taken from position 4, "star".
    const std::string kind = name.substr(4, name.size() - 6);
    if (kind != "star" && kind != "ring" && kind != "box" && kind != "dot" && kind != "wave") return false;
    // Size 3 gives 40 pixels a side and colour 130; the five sizes run from 24 to 56 pixels and
    // colours 110 to 150.
    const int n = name.back() - '0', size = 16 + 8 * n;
    Canvas c(static_cast<unsigned>(size), static_cast<unsigned>(size), 0);
    const uint8_t colour = static_cast<uint8_t>(100 + 10 * n);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            // The half pixel puts the centre between the two middle pixels of an even size: at 40,
            // columns 19 and 20 lie at -0.5 and 0.5.
            const double dx = x - size / 2.0 + 0.5, dy = y - size / 2.0 + 0.5, r = std::hypot(dx, dy);
            bool on = false;
            // The edge swings between a tenth and the whole of the half size five times round the
            // circle, which makes the five points.
            if (kind == "star") on = r < size / 2.0 * (0.55 + 0.45 * std::cos(5 * std::atan2(dy, dx)));
            if (kind == "ring") on = r < size / 2.0 && r > size / 3.0;
            if (kind == "box") on = x < 2 || y < 2 || x >= size - 2 || y >= size - 2;
            if (kind == "dot") on = r < size / 3.0;
            // One full sine period across the cel, a quarter of its size high: at 40, column 10
            // has its middle near row 30.
            if (kind == "wave") on = std::abs(y - size / 2.0 - size / 4.0 * std::sin(x * 6.28 / size)) < 2;
            if (on) c.set(x, y, colour);
        }
    }
    out = cel(c, art_palette());
    return true;
}

// Any name but "cel-uj" and "cel-music" gets the disk, so a new picture needs its own branch as
// well as its entry in make_art.
std::vector<uint8_t> picture_cel(const std::string& name, const std::vector<uint8_t>& font) {
    Canvas c(name == "cel-uj" ? 112 : 64, 48, 0);
    if (name == "cel-uj") {
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 112; ++x) {
                const double dx = (x - 56) / 56.0, dy = (y - 24) / 24.0;
                // An ellipse filling the cel; the band where the sum of squares exceeds 0.8
                // becomes the rim.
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
    // Painted at one byte a pixel first, so that later fills simply cover earlier ones, and split
    // into planes at the end.
    std::vector<uint8_t> colour(640 * 480, 0);
    // Both corners are included and nothing is clipped, so coordinates must stay within 0 to 639
    // and 0 to 479.
    auto fill = [&](int x0, int y0, int x1, int y1, uint8_t c) {
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) colour[y * 640 + x] = c;
    };
    fill(0, 0, 639, 90, 1);
    fill(0, 86, 639, 90, 3);
    fill(20, 110, 619, 460, 3);
    // Covers the inside of the block just filled, leaving a frame four pixels wide.
    fill(24, 114, 615, 456, 0);
    for (int x = 30; x < 610; x += 20) fill(x, 40, x + 10, 50, 5);
    std::vector<uint8_t> out(4 * 38400, 0);
    // Plane p takes bit p of each colour, leftmost pixel in the high bit. Pixel (30, 40) has
    // colour 5 and index 25630, so it sets 02h at byte 3203 of planes 0 and 2. Plane 3 stays zero,
    // as no colour used reaches 8.
    for (unsigned p = 0; p < 4; ++p)
        for (unsigned i = 0; i < 640 * 480; ++i)
            if (colour[i] & (1 << p)) out[p * 38400 + i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
    return out;
}

}  // namespace

bool make_art(const std::string& name, const std::vector<uint8_t>& font, std::vector<uint8_t>& out,
              const std::string& magazine) {
    if (name.rfind("module-", 0) == 0) return make_module(name, out);
    using Maker = std::function<std::vector<uint8_t>()>;
    // The makers capture by reference and run only when called, so building the table draws
    // nothing.
    const std::pair<const char*, Maker> kArt[] = {
        {"background", [&] { return background(font, magazine); }},
        {"buttons", [&] { return buttons(font); }},
        {"cursors", [] { return cursors(); }},
        {"title1", [&] { return title_first(font, magazine); }},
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
    // The prefix test must come first, since shape_cel skips those four characters unread. An
    // unknown name ends here as false.
    return name.rfind("cel-", 0) == 0 && shape_cel(name, out);
}

// Kept by hand beside the table in make_art and the kinds and sizes in shape_cel: a piece added
// there must be added here to be listed.
std::vector<std::string> art_names() {
    std::vector<std::string> names = {"background",      "buttons",         "cursors",         "title1",
                                      "title2",          "picture-fractal", "picture-julia",   "picture-rings",
                                      "picture-stripes", "picture-terrain", "picture-plasma",  "cel-uj",
                                      "cel-music",       "cel-disk",        "intro",           "module-calm",
                                      "module-bright"};
    for (const char* kind : {"star", "ring", "box", "dot", "wave"})
        for (int n = 1; n <= 5; ++n) names.push_back(std::string("cel-") + kind + "-" + std::to_string(n));
    return names;
}

std::string art_lettering(const std::string& name, const std::string& magazine) {
    std::string labels;
    // Joined without separators, from the same array the buttons are drawn from, so a changed
    // label carries over.
    for (const char* label : kButtonLabels) labels += label;
    if (name == "buttons") return labels;
    // The name's fallback and "disk magazine" repeat the strings in background and must change
    // with them.
    if (name == "background") return labels + (magazine.empty() ? "QUILLORPOST" : magazine) + "disk magazine";
    if (name == "title1") return magazine.empty() ? "QUILLORPOST issue 67" : magazine;
    if (name == "title2") return "a disk magazine made entirely of our own bytes";
    return "";
}
