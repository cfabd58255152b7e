// Every screen a user sees, pinned: whole frames of the reader, the pointer included (it is drawn
// into video memory), from scripted headless runs over an issue made here from fixed sources.
// Each frame is compared pixel for pixel with its reference in tests/screens/. The reader's own
// screens are also drawn here, independently, from their geometry (where a title, the bar, a
// button, the page counter, a cel and the pointer stand, and in which colours), and compared with
// the frame, so that a reference is never only what the reader happened to draw the day it was
// made.
//
// A frame that differs from its reference is written, with a difference image, to
// screen-changes/ in the build folder. A person looks at it before it replaces the reference:
//     bash scripts/reference-screens.sh NAME...
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <sys/stat.h>

#include "host/png.h"
#include "pc/rom_font.h"
#include "tests/support/corpus.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/png_read.h"
#include "tests/support/s3m_builder.h"

namespace {

const std::string kQp67 = QP_QP67;
const std::string kReferences = std::string(QP_SOURCE_DIR) + "/tests/screens";
const std::string kChanges = std::string(QP_BINARY_DIR) + "/screen-changes";

// ---------------------------------------------------------------------------------------------
// The issue's pieces, each made so that what it shows can be told apart on the screen.

// Palette indices of the background picture, and the reader's fixed colours.
constexpr uint8_t kText = 4, kShadow = 7, kHighlight = 0x49, kBar = 0x4A, kBarShadow = 0x4C, kAccent = 0x53;
constexpr uint8_t kFrame = 0x10, kHeaderBand = 0x11, kWindow = 0x15, kButtonBand = 0x13, kEdge = 0x14;
constexpr uint8_t kFace = 0x60, kLight = 0x61, kDark = 0x62, kFaceDown = 0x63, kLabel = 0x70;  // + button
constexpr uint8_t kOutline = 197, kFill = 254, kDiskBody = 6, kDiskShutter = 18, kDiskLabel = 225;

// The background palette (6-bit): every entry its own colour, so a frame's pixels name their index.
std::array<uint8_t, 768> screen_palette() {
    std::array<uint8_t, 768> p{};
    for (unsigned i = 0; i < 256; ++i) {
        p[3 * i] = static_cast<uint8_t>(i & 63);
        p[3 * i + 1] = static_cast<uint8_t>((i >> 6) * 4 + 1);
        p[3 * i + 2] = static_cast<uint8_t>(45 + (i >> 6));
    }
    auto set = [&](unsigned i, uint8_t r, uint8_t g, uint8_t b) {
        p[3 * i] = r;
        p[3 * i + 1] = g;
        p[3 * i + 2] = b;
    };
    set(0, 0, 0, 0);
    set(kText, 63, 60, 40);
    set(kShadow, 6, 6, 10);
    set(kHighlight, 63, 42, 12);
    set(kBar, 24, 52, 56);
    set(kBarShadow, 10, 30, 34);
    set(kAccent, 63, 22, 44);
    set(0x68, 40, 63, 63);
    set(0x8A, 63, 50, 63);
    set(0x4B, 50, 63, 46);
    set(kFrame, 6, 8, 22);
    set(kHeaderBand, 10, 12, 30);
    set(kWindow, 14, 18, 38);
    set(kButtonBand, 18, 18, 22);
    set(kEdge, 36, 38, 48);
    set(kFace, 30, 30, 34);
    set(kLight, 50, 50, 54);
    set(kDark, 9, 9, 11);
    set(kFaceDown, 24, 24, 28);
    for (unsigned b = 0; b < 7; ++b) set(kLabel + b, static_cast<uint8_t>(20 + 6 * b), static_cast<uint8_t>(62 - 5 * b), static_cast<uint8_t>(10 + 7 * b));
    set(kOutline, 1, 1, 1);
    set(kFill, 63, 63, 63);
    set(kDiskBody, 12, 20, 54);
    set(kDiskShutter, 44, 44, 46);
    set(kDiskLabel, 60, 58, 50);
    return p;
}

std::vector<uint8_t> pcx_palette(const std::array<uint8_t, 768>& six) {
    std::vector<uint8_t> p(768);
    for (unsigned i = 0; i < 768; ++i) p[i] = static_cast<uint8_t>(six[i] << 2);
    return p;
}

// A palette of its own for the pictures: a ramp through the colours.
std::vector<uint8_t> picture_palette(unsigned seed) {
    std::vector<uint8_t> p(768);
    for (unsigned i = 0; i < 256; ++i) {
        p[3 * i] = static_cast<uint8_t>((i * 4 + seed * 40) & 0xFC);
        p[3 * i + 1] = static_cast<uint8_t>((255 - i) & 0xFC);
        p[3 * i + 2] = static_cast<uint8_t>((i * 7 + seed * 90) & 0xFC);
    }
    return p;
}

// The seven buttons as the screens place them: x, width, and the store offsets of the released
// and the pressed image; previous, next, back, music, save, quit, colour.
struct Button {
    unsigned x, width;
    uint32_t released, pressed;
};
constexpr Button kButtons[7] = {{62, 35, 0x0000, 0x07E9}, {138, 36, 0x4E52, 0x565E}, {203, 35, 0x3E80, 0x4669},
                                {271, 35, 0x759E, 0x7D87}, {338, 62, 0x5E6A, 0x6A04}, {424, 52, 0x2A08, 0x3444},
                                {499, 73, 0x0FD2, 0x1CED}};
constexpr unsigned kPrevious = 0, kNext = 1, kMusicButton = 3, kSaveButton = 4;
constexpr unsigned kButtonY = 429, kButtonHeight = 35;

// A raised face with light top and left edges, or a sunken one with the light edges below and
// right and its label moved down and right by a pixel.
std::vector<uint8_t> button_pixels(unsigned b, bool pressed) {
    const unsigned w = kButtons[b].width, h = kButtonHeight;
    std::vector<uint8_t> v(w * h, pressed ? kFaceDown : kFace);
    const uint8_t top = pressed ? kDark : kLight, bottom = pressed ? kLight : kDark;
    for (unsigned x = 0; x < w; ++x) v[x] = top, v[(h - 1) * w + x] = bottom;
    for (unsigned y = 0; y < h; ++y) v[y * w] = top, v[y * w + w - 1] = bottom;
    const unsigned lx = w / 2 - 6 + pressed, ly = 12 + pressed;
    for (unsigned y = ly; y < ly + 11; ++y)
        for (unsigned x = lx; x < lx + 12; ++x)
            if ((x + y + b) % 5 != 0) v[y * w + x] = static_cast<uint8_t>(kLabel + b);
    return v;
}

std::vector<uint8_t> button_store() {
    std::vector<uint8_t> store(34160, 0);
    for (unsigned b = 0; b < 7; ++b) {
        for (bool pressed : {false, true}) {
            auto cel = make_cel(kButtons[b].width, kButtonHeight, button_pixels(b, pressed));
            std::copy(cel.begin(), cel.end(), store.begin() + (pressed ? kButtons[b].pressed : kButtons[b].released));
        }
    }
    return store;
}

// 3x5 letters for the page-turn labels.
const std::map<char, const char*> kLetters = {{'P', "111101111100100"}, {'R', "111101110101101"},
                                              {'E', "111100110100111"}, {'V', "101101101101010"},
                                              {'N', "101111111101101"}, {'X', "101101010101101"},
                                              {'T', "111010010010010"}};

// The four pointer shapes: arrow, PREV, NEXT, disk; 16x16, 0 transparent.
std::vector<uint8_t> cursor_shapes() {
    std::vector<uint8_t> s(1024, 0);
    uint8_t* arrow = s.data();
    for (unsigned r = 0; r < 11; ++r)
        for (unsigned c = 0; c <= r; ++c) arrow[r * 16 + c] = (c == 0 || c == r || r == 10) ? kOutline : kFill;
    for (unsigned r = 11; r < 15; ++r)
        for (unsigned c = 3; c < 7; ++c) arrow[r * 16 + c] = (c == 3 || c == 6 || r == 14) ? kOutline : kFill;
    const char* words[2] = {"PREV", "NEXT"};
    for (unsigned w = 0; w < 2; ++w) {
        uint8_t* label = s.data() + 256 * (1 + w);
        for (unsigned i = 0; i < 4; ++i) {
            const char* bits = kLetters.at(words[w][i]);
            for (unsigned r = 0; r < 5; ++r)
                for (unsigned c = 0; c < 3; ++c)
                    if (bits[r * 3 + c] == '1') label[(5 + r) * 16 + 4 * i + c] = kOutline;
        }
        for (unsigned c = 0; c < 15; ++c) label[(w == 0 ? 3 : 11) * 16 + c] = kOutline;
    }
    uint8_t* disk = s.data() + 768;
    for (unsigned r = 1; r < 15; ++r)
        for (unsigned c = 1; c < 15; ++c) disk[r * 16 + c] = kDiskBody;
    for (unsigned r = 1; r < 6; ++r)
        for (unsigned c = 4; c < 12; ++c) disk[r * 16 + c] = kDiskShutter;
    for (unsigned r = 8; r < 14; ++r)
        for (unsigned c = 3; c < 13; ++c) disk[r * 16 + c] = kDiskLabel;
    return s;
}
const std::vector<uint8_t> kCursors = cursor_shapes();
enum Shape { kArrow, kPrevLabel, kNextLabel, kDisk };

// A cel of `w` x `h` pixels: stripes with holes (value 0) that show what lies beneath.
std::vector<uint8_t> cel_pixels(unsigned w, unsigned h, uint8_t a, uint8_t b) {
    std::vector<uint8_t> v(w * h);
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x) {
            const bool edge = x == 0 || y == 0 || x == w - 1 || y == h - 1;
            const bool hole = !edge && (x / 6 + y / 6) % 4 == 0;
            v[y * w + x] = hole ? 0 : edge ? a : ((x + y) / 4) % 2 ? a : b;
        }
    return v;
}
struct CelPicture {
    const char* name;
    unsigned w, h;
    std::vector<uint8_t> pixels;
};
const CelPicture kCels[] = {
    {"UJ", 64, 32, cel_pixels(64, 32, kAccent, kHighlight)},
    {"MUSIC", 48, 48, cel_pixels(48, 48, 0x30, 0x34)},
    {"QUILLPEN", 120, 30, cel_pixels(120, 30, 0x38, 0x3C)},  // a name of the full eight letters
};
const CelPicture* cel_named(const std::string& name) {
    for (const auto& c : kCels)
        if (name == c.name) return &c;
    return nullptr;
}

// The background: a frame, the header band, the text window with its edge, and the button bar
// with the buttons as the first contents page shows them (previous pressed, the others released).
std::vector<uint8_t> background_pixels() {
    std::vector<uint8_t> v(640 * 480, kFrame);
    auto fill = [&](unsigned x0, unsigned y0, unsigned x1, unsigned y1, uint8_t c) {
        for (unsigned y = y0; y <= y1; ++y)
            for (unsigned x = x0; x <= x1; ++x) v[y * 640 + x] = c;
    };
    fill(40, 56, 599, 81, kHeaderBand);
    fill(5, 95, 634, 406, kEdge);
    fill(6, 96, 633, 405, kWindow);
    fill(50, 426, 590, 466, kButtonBand);
    for (unsigned b = 0; b < 7; ++b) {
        auto image = button_pixels(b, b == kPrevious);
        for (unsigned y = 0; y < kButtonHeight; ++y)
            for (unsigned x = 0; x < kButtons[b].width; ++x)
                v[(kButtonY + y) * 640 + kButtons[b].x + x] = image[y * kButtons[b].width + x];
    }
    return v;
}

// Pictures: the 640x480 one in bands, the 320x200 one in squares; the titles in rings and stripes.
std::vector<uint8_t> big_picture() {
    std::vector<uint8_t> v(640 * 480);
    for (unsigned y = 0; y < 480; ++y)
        for (unsigned x = 0; x < 640; ++x) v[y * 640 + x] = static_cast<uint8_t>(16 * (y / 30) + (x / 160) * 3);
    return v;
}
std::vector<uint8_t> small_picture() {
    std::vector<uint8_t> v(320 * 200);
    for (unsigned y = 0; y < 200; ++y)
        for (unsigned x = 0; x < 320; ++x)
            v[y * 320 + x] = static_cast<uint8_t>(x < 4 || y < 4 || x >= 316 || y >= 196 ? 250 : 40 + 9 * ((x / 20 + y / 20) % 6));
    return v;
}
std::vector<uint8_t> title_picture(unsigned which) {
    std::vector<uint8_t> v(640 * 480);
    for (unsigned y = 0; y < 480; ++y)
        for (unsigned x = 0; x < 640; ++x) {
            const unsigned ring = std::min(std::min(x, 639 - x), std::min(y, 479 - y)) / 24;
            v[y * 640 + x] = static_cast<uint8_t>(which == 1 ? 20 + 12 * ring : 30 + 20 * ((x + y / 2) / 80));
        }
    return v;
}

// The first run's backdrop in the four planes of the 16-colour mode: a banner, a stripe and a
// panel edge, in colours 1, 5 and 3.
unsigned intro_colour(unsigned x, unsigned y) {
    if (y >= 8 && y < 72 && x >= 16 && x < 624) return 1;
    if (y >= 76 && y < 80) return 5;
    const bool inside = x >= 16 && x < 624 && y >= 96 && y < 472;
    const bool core = x >= 20 && x < 620 && y >= 100 && y < 468;
    return inside && !core ? 3 : 0;
}
std::vector<uint8_t> intro_planes() {
    std::vector<uint8_t> planes(4 * 38400, 0);
    for (unsigned y = 0; y < 480; ++y)
        for (unsigned x = 0; x < 640; ++x) {
            const unsigned c = intro_colour(x, y);
            for (unsigned k = 0; k < 4; ++k)
                if (c & (1u << k)) planes[k * 38400 + y * 80 + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        }
    return planes;
}

std::vector<uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

// An article of three pages (20, 20 and 5 lines) with colour marks, cels and Hungarian letters.
std::vector<uint8_t> long_article() {
    std::string s = "\xAB" "A long article" "\xAC" " in three pages\r\n\r\n";
    s += "          \xFDQUILLPEN.CEL\r\n\r\n\r\n";
    for (unsigned line = 6; line <= 45; ++line) {
        std::string text = "Line " + std::to_string(line) + " of the long article, " +
                           (line % 3 == 0 ? "\xAD" "in the accent colour" "\xAC" : "in the text colour") + ".";
        if (line == 7) text = "\xAB" "A heading over two lines,";
        if (line == 8) text = "the second of them." "\xAC" " \x90rv\x82nyes \xA0rv\xA1zt\x96r\x93 t\x81k\x94rf\xA3r\xA2g\x82p";
        if (line == 24) text = "                    \xFDUJ.CEL";
        if (line == 45) text = "The end.";
        s += text + "\r\n";
    }
    s += '\x1A';
    return bytes(s);
}

std::vector<uint8_t> cover_cells() {
    std::vector<uint8_t> c(4000);
    for (unsigned i = 0; i < 2000; ++i) c[2 * i] = ' ', c[2 * i + 1] = 0x07;
    auto put = [&](unsigned row, unsigned col, const std::string& text, uint8_t attr) {
        for (size_t i = 0; i < text.size() && col + i < 80; ++i) {
            c[2 * (row * 80 + col + i)] = static_cast<uint8_t>(text[i]);
            c[2 * (row * 80 + col + i) + 1] = attr;
        }
    };
    put(0, 0, "C:\\WORK>dir /w", 0x07);
    for (unsigned row = 3; row < 15; ++row) put(row, 10, std::string(50, ' '), 0x1F);
    put(3, 10, "\xC9" + std::string(48, '\xCD') + "\xBB", 0x1F);
    for (unsigned row = 4; row < 14; ++row) put(row, 10, "\xBA", 0x1F), put(row, 59, "\xBA", 0x1F);
    put(14, 10, "\xC8" + std::string(48, '\xCD') + "\xBC", 0x1F);
    put(5, 14, "Help: copying files", 0x1E);
    put(7, 14, "COPY source target  copies a file", 0x1F);
    put(8, 14, "DEL name            removes a file", 0x1F);
    put(24, 0, "C:\\WORK>", 0x07);
    return c;
}

std::vector<uint8_t> music_text() {
    auto frame_line = [](const std::string& inner) { return std::string(8, ' ') + "\xB3" + inner + "\xB3\r\n"; };
    auto choice = [&](const std::string& title) {
        std::string inner = "   \xFE " + title;
        inner.resize(52, ' ');
        return frame_line(inner);
    };
    std::string s = "\r\n\r\n";
    s += std::string(8, ' ') + "\xDA" + std::string(52, '\xC4') + "\xBF\r\n";
    s += frame_line(std::string(52, ' '));
    s += frame_line("     \xFDMUSIC.CEL" + std::string(47, ' '));
    for (unsigned line = 5; line <= 8; ++line) s += frame_line(std::string(52, ' '));
    s += choice("The first tune - by Somebody");
    s += choice("The second tune - by Another");
    s += choice("- No Music -");
    s += frame_line(std::string(52, ' '));
    s += frame_line(std::string(52, ' '));
    s += std::string(8, ' ') + "\xC0" + std::string(52, '\xC4') + "\xD9";
    return bytes(s);
}

std::vector<uint8_t> tune(unsigned octave, uint8_t speed) {
    S3mLayout l;
    l.speed = speed;
    l.patterns = {{{0, 0, note(octave, 0), 1}, {16, 1, note(octave, 7), 1}, {32, 0, note(octave + 1, 0), 1}}};
    return build_s3m(l);
}


// The test issue of the other tests with what these screens need besides: titles in both
// columns of the second page (the first page's left column holds no items), a cel of an eight-letter name there and in an article, an article
// of three pages, a picture in each mode, a real background, titles and intro, music, and the
// screens' pieces of its own (font, buttons, pointer shapes, cover, music menu).
IssueSources screens_issue_sources() {
    IssueSources s = test_issue_sources();
    const std::map<unsigned, std::string> lines = {
        {0, "\xFDQUILLPEN.CEL"}, {22, "\xFDUJ.CEL"},         {42, "\xAB" "Articles and pictures"},
        {44, "A long article"},  {45, "A small picture"}, {62, "\xAB" "More"},
        {64, "Another article"}};
    for (const auto& [index, text] : lines) {
        auto line = menu_line(text);
        std::copy(line.begin(), line.end(), s.menu.begin() + static_cast<long>(33 * index));
    }
    for (auto& item : s.items)
        if (item.index == 25) item.data = make_pcx(640, 480, big_picture(), picture_palette(1));
    s.items.insert(s.items.begin() + 2, {{44, 1, long_article()},
                                         {45, 2, make_pcx(320, 200, small_picture(), picture_palette(2))},
                                         {64, 1, bytes("Another article.\r\nIt has one page.\r\n\x1A")}});
    s.cels.clear();
    for (const auto& c : kCels) s.cels.push_back({c.name, make_cel(c.w, c.h, c.pixels)});
    s.background = make_pcx(640, 480, background_pixels(), pcx_palette(screen_palette()));
    s.title1 = make_pcx(640, 480, title_picture(1), picture_palette(3));
    s.title2 = make_pcx(640, 480, title_picture(2), picture_palette(4));
    s.intro = intro_planes();
    s.module1 = tune(4, 6);
    s.module2 = tune(3, 4);
    s.font.assign(kRomGraphicsFont, kRomGraphicsFont + 4096);
    s.buttons = button_store();
    s.cursors = kCursors;
    s.cover = cover_cells();
    s.music_text = music_text();
    s.music_message = bytes("\xAB" "Minek v\xA0logatsz, ha nem k\x82rt\x82l zen\x82t ?!" "\xAC");
    return s;
}

// ---------------------------------------------------------------------------------------------
// The reader's screens drawn here from their geometry, as the frame must show them.

uint32_t dac_rgb(const uint8_t* six) {
    auto c = [](uint8_t v) { return static_cast<uint32_t>((v << 2) | (v >> 4)); };
    return c(six[0]) << 16 | c(six[1]) << 8 | c(six[2]);
}

struct Expected {
    unsigned width = 640, height = 480;
    std::vector<int> index = std::vector<int>(640 * 480, -1);  // -1: not said
    std::array<uint8_t, 768> palette = screen_palette();
    uint8_t text_colour = kText;

    void set(int x, int y, int c) {
        if (x >= 0 && y >= 0 && x < static_cast<int>(width) && y < static_cast<int>(height)) index[y * width + x] = c;
    }
    int at(int x, int y) const { return index[y * width + x]; }
    void glyph(uint8_t ch, int colour, int x, int y) {
        for (int r = 0; r < 16; ++r)
            for (int c = 0; c < 8; ++c)
                if (kRomGraphicsFont[ch * 16 + r] & (0x80 >> c)) set(x + c, y + r, colour);
    }
    void cel(const std::string& name, int x, int y) {
        const CelPicture* p = cel_named(name);
        if (!p) return;
        for (unsigned r = 0; r < p->h; ++r)
            for (unsigned c = 0; c < p->w; ++c)
                if (p->pixels[r * p->w + c]) set(x + static_cast<int>(c), y + static_cast<int>(r), p->pixels[r * p->w + c]);
    }
    // The name of a cel reference at `i` (just after 0xFD); `i` moves past it and its extension.
    static std::string reference(const std::vector<uint8_t>& t, size_t& i) {
        std::string name;
        while (i < t.size() && t[i] != '.') name += static_cast<char>(t[i++]);
        i += 4;
        return name;
    }
    void background() {
        auto v = background_pixels();
        for (unsigned i = 0; i < v.size(); ++i) index[i] = v[i];
    }
    // The area above the button bar as the background has it.
    void restore_top() {
        auto v = background_pixels();
        for (unsigned i = 0; i < 640 * kButtonY; ++i) index[i] = v[i];
    }
    // Plain text with an advance of its own, no shadow.
    void plain(const std::vector<uint8_t>& t, int x, int y, int advance) {
        for (uint8_t ch : t) glyph(ch, text_colour, x, y), x += advance;
    }
    void page_counter(unsigned current, unsigned last) {
        auto digits = [](unsigned v) { return std::to_string((v + 1) / 10) + std::to_string((v + 1) % 10); };
        const std::string s = digits(current) + "/" + digits(last);
        for (unsigned i = 0; i < 5; ++i) glyph(static_cast<uint8_t>(s[i]), text_colour, 480 + 8 * static_cast<int>(i), 62);
    }
    // A contents page: the header, the counter, the two columns of 20 lines with their shadows.
    void menu_page(const std::vector<uint8_t>& menu, unsigned page, unsigned last_page) {
        plain(bytes("Quillorpost #67       page"), 260, 62, 8);
        page_counter(page, last_page);
        size_t i = 33 * 40 * page;
        for (int column_x : {20, 330}) {
            int x = column_x, y = 100, colour = text_colour;
            for (unsigned line = 0; line < 20 && i < menu.size();) {
                const uint8_t ch = menu[i++];
                if (ch == 0xAB) {
                    colour = kHighlight;
                } else if (ch == 0xFD) {
                    cel(reference(menu, i), x, y);
                } else if (ch == 0x0D) {
                    ++i;
                    x = column_x, y += 16, colour = text_colour, ++line;
                } else {
                    glyph(ch, kShadow, x + 2, y + 2);
                    glyph(ch, colour, x, y);
                    x += 9;
                }
            }
        }
    }
    // A text block as articles and the music menu are drawn: 8-pixel advance, 15-pixel pitch.
    void text_block(const std::vector<uint8_t>& t, size_t i, int x0, int y0) {
        int x = x0, y = y0, colour = text_colour;
        for (unsigned lines = 0; i < t.size();) {
            const uint8_t ch = t[i++];
            if (ch == 0 || ch == 0x1A) break;
            if (ch == 0x0A) continue;
            if (ch == 0xFD) {
                cel(reference(t, i), x, y);
            } else if (ch == 0xAB) {
                colour = kHighlight;
            } else if (ch == 0xAC) {
                colour = text_colour;
            } else if (ch == 0xAD) {
                colour = kAccent;
            } else if (ch == 0x0D) {
                if (++lines == 20) break;
                x = x0, y += 15;
            } else {
                glyph(ch, colour, x, y);
                x += 8;
            }
        }
    }
    // The highlight bar over what is drawn beneath: shadow, text and everything else recoloured.
    void bar(int x0, int y0, int w) {
        for (int y = y0; y < y0 + 14; ++y)
            for (int x = x0; x < x0 + w; ++x) {
                const int c = at(x, y);
                set(x, y, c == kShadow ? kBarShadow : c == text_colour ? 0 : kBar);
            }
    }
    void menu_bar(unsigned item) {
        const unsigned row = item % 40;
        bar(row >= 20 ? 320 : 10, 100 + 16 * static_cast<int>(row % 20), 300);
    }
    void button(unsigned b, bool pressed) {
        auto image = button_pixels(b, pressed);
        for (unsigned y = 0; y < kButtonHeight; ++y)
            for (unsigned x = 0; x < kButtons[b].width; ++x)
                set(static_cast<int>(kButtons[b].x + x), static_cast<int>(kButtonY + y), image[y * kButtons[b].width + x]);
    }
    // The pointer with its hot spot, the shape's top-left pixel, at (x, y).
    void pointer(Shape shape, int x, int y) {
        for (int r = 0; r < 16; ++r)
            for (int c = 0; c < 16; ++c)
                if (const uint8_t p = kCursors[256 * shape + r * 16 + c]) set(x + c, y + r, p);
    }
    // The first run's backdrop in the intro palette (the other entries black).
    void intro() {
        static const uint8_t kIntroPalette[18] = {51, 51, 51, 41, 28, 23, 0, 0, 0, 39, 54, 42, 16, 16, 16, 32, 32, 32};
        palette.fill(0);
        std::copy(kIntroPalette, kIntroPalette + 18, palette.begin());
        for (unsigned y = 0; y < 480; ++y)
            for (unsigned x = 0; x < 640; ++x) index[y * 640 + x] = static_cast<int>(intro_colour(x, y));
    }
    // Text the BIOS writes in the 16-colour mode: whole 8x16 cells at a text row and column, the
    // glyph in its colour and the rest of the cell in colour 0.
    void cells(unsigned row, unsigned col, const std::string& text, int colour) {
        for (size_t i = 0; i < text.size(); ++i)
            for (int r = 0; r < 16; ++r)
                for (int c = 0; c < 8; ++c) {
                    const bool ink = kRomGraphicsFont[static_cast<uint8_t>(text[i]) * 16 + r] & (0x80 >> c);
                    set(8 * static_cast<int>(col + i) + c, 16 * static_cast<int>(row) + r, ink ? colour : 0);
                }
    }
    // A picture item as it must show: its pixels through its own palette, doubled in 320x200.
    void picture(const std::vector<uint8_t>& pixels, unsigned w, const std::vector<uint8_t>& pcx_pal) {
        for (unsigned i = 0; i < 256 * 3; ++i) palette[i] = static_cast<uint8_t>(pcx_pal[i] >> 2);
        const unsigned scale = w == 320 ? 2 : 1;
        height = w == 320 ? 400 : 480;
        index.assign(width * height, -1);
        for (unsigned y = 0; y < height; ++y)
            for (unsigned x = 0; x < width; ++x) index[y * width + x] = pixels[(y / scale) * w + x / scale];
    }
};

std::vector<uint8_t> article_line_title(const std::vector<uint8_t>& menu, unsigned item) {
    return {menu.begin() + 33 * item, menu.begin() + 33 * item + 31};
}

// The start of page `k` of an article: behind its 20k-th line end.
size_t page_start(const std::vector<uint8_t>& t, unsigned k) {
    size_t i = 0;
    for (unsigned lines = 0; lines < 20 * k && i < t.size(); ++i)
        if (t[i] == 0x0D) ++lines;
    return k ? i + 1 : 0;
}

// ---------------------------------------------------------------------------------------------
// Frames compared.

std::string folder_of_changes() {
    mkdir(kChanges.c_str(), 0755);
    return kChanges;
}

// The new frame dimmed, with every pixel that differs from the reference in magenta.
Frame difference_image(const Frame& reference, const Frame& frame, unsigned* changed) {
    Frame d;
    d.width = std::max(reference.width, frame.width);
    d.height = std::max(reference.height, frame.height);
    d.pixels.assign(size_t{d.width} * d.height, 0xFF00FF);
    *changed = 0;
    for (unsigned y = 0; y < d.height; ++y)
        for (unsigned x = 0; x < d.width; ++x) {
            const bool in_ref = x < reference.width && y < reference.height, in_new = x < frame.width && y < frame.height;
            const uint32_t a = in_ref ? reference.pixels[y * reference.width + x] : 0;
            const uint32_t b = in_new ? frame.pixels[y * frame.width + x] : 0;
            if (in_ref && in_new && a == b) d.pixels[y * d.width + x] = (b >> 2) & 0x3F3F3F;
            else ++*changed;
        }
    return d;
}

// Which references a run of scripts/reference-screens.sh writes: "all", or names.
bool writing(const std::string& name) {
    const char* w = std::getenv("QP_WRITE_SCREENS");
    if (!w || !*w) return false;
    std::istringstream in(w);
    for (std::string word; in >> word;)
        if (word == "all" || word == name) return true;
    return false;
}

void compare_with_reference(const std::string& name, const Frame& frame) {
    const std::string reference_path = kReferences + "/" + name + ".png";
    if (writing(name)) {
        std::string error;
        EXPECT_TRUE(write_png(reference_path, frame, error)) << error;
        return;
    }
    Frame reference;
    if (!read_png(reference_path, reference)) {
        const std::string dir = folder_of_changes();
        std::string error;
        write_png(dir + "/" + name + ".new.png", frame, error);
        ADD_FAILURE() << "no reference screen " << reference_path << "; the frame is " << dir << "/" << name
                      << ".new.png.\nA person looks at the frame first; then: bash scripts/reference-screens.sh " << name;
        return;
    }
    unsigned changed = 0;
    Frame diff = difference_image(reference, frame, &changed);
    if (changed == 0) {
        for (const char* kind : {".new.png", ".diff.png", ".reference.png"}) std::remove((kChanges + "/" + name + kind).c_str());
        return;
    }
    const std::string dir = folder_of_changes();
    std::string error;
    write_png(dir + "/" + name + ".new.png", frame, error);
    write_png(dir + "/" + name + ".diff.png", diff, error);
    write_png(dir + "/" + name + ".reference.png", reference, error);
    unsigned first_x = 0, first_y = 0;
    for (unsigned i = 0; i < diff.pixels.size(); ++i)
        if (diff.pixels[i] == 0xFF00FF) {
            first_x = i % diff.width, first_y = i / diff.width;
            break;
        }
    ADD_FAILURE() << "the screen " << name << " differs from its reference in " << changed << " pixels (the first at x="
                  << first_x << " y=" << first_y << "; the frame is " << frame.width << "x" << frame.height
                  << ", the reference " << reference.width << "x" << reference.height << ").\n"
                  << "See " << dir << "/: " << name << ".new.png (the new frame), " << name
                  << ".diff.png (changed pixels in magenta) beside " << name << ".reference.png.\n"
                  << "A person must look at the new frame before it replaces the reference. If the change is meant:\n"
                  << "    bash scripts/reference-screens.sh " << name;
}

// The frame against what its geometry says, at every pixel it says something about.
void compare_with_geometry(const std::string& name, const Frame& frame, const Expected& e) {
    if (frame.width != e.width || frame.height != e.height) {
        ADD_FAILURE() << "the screen " << name << " is not drawn where its geometry says: it is " << frame.width << "x"
                      << frame.height << ", not " << e.width << "x" << e.height;
        return;
    }
    unsigned wrong = 0, said = 0;
    std::ostringstream first;
    Frame drawn;
    drawn.width = e.width;
    drawn.height = e.height;
    drawn.pixels.assign(size_t{e.width} * e.height, 0x404040);
    for (unsigned y = 0; y < e.height; ++y)
        for (unsigned x = 0; x < e.width; ++x) {
            const int i = e.index[y * e.width + x];
            if (i < 0) continue;
            ++said;
            const uint32_t want = dac_rgb(e.palette.data() + 3 * i);
            drawn.pixels[y * e.width + x] = want;
            if (frame.pixels[y * frame.width + x] != want && wrong++ < 5)
                first << " (" << x << "," << y << ") shows #" << std::hex << frame.pixels[y * frame.width + x]
                      << " for colour " << i << std::dec << ";";
        }
    EXPECT_GT(said, 0u);
    if (!wrong) std::remove((kChanges + "/" + name + ".geometry.png").c_str());
    if (wrong) {
        const std::string dir = folder_of_changes();
        std::string error;
        write_png(dir + "/" + name + ".geometry.png", drawn, error);
        ADD_FAILURE() << "the screen " << name << " is not drawn where its geometry says, in " << wrong << " of " << said
                      << " pixels:" << first.str() << "\nwhat it should show: " << dir << "/" << name << ".geometry.png";
    }
}

// ---------------------------------------------------------------------------------------------
// The runs. Each shot names its frame, the screen the reader must be on, and (for the reader's
// own screens) how its geometry draws it.

struct Shot {
    std::string name, screen;
    std::function<void(Expected&)> draw;  // none: the reference alone judges
};
struct Scene {
    const char* name;
    // "first": no configuration file; "music", "quiet": VESA with or without music; "et4000":
    // the Tseng ET4000 chipset, no music
    const char* config;
    std::vector<std::string> options;
    std::string script;  // "shot NAME" lines name the shots below, in order
    std::vector<Shot> shots;
};
// Shown by name in the test list.
void PrintTo(const Scene& s, std::ostream* os) { *os << s.name; }

const IssueSources& issue() {
    static const IssueSources s = screens_issue_sources();
    return s;
}
const std::vector<uint8_t>& menu() { return issue().menu; }

// Past the two title pictures to the first contents page.
const std::string kPastTitles = "wait 5\nkey Enter\nwait 40\nkey Enter\nwait 40\n";
constexpr unsigned kLastMenuPage = 10;
constexpr unsigned kFirstArticle = 24, kBigPicture = 25, kLongArticle = 44, kSmallPicture = 45, kOtherArticle = 64;

const std::vector<uint8_t>& long_article_text() {
    for (const auto& item : issue().items)
        if (item.index == kLongArticle) return item.data;
    static const std::vector<uint8_t> none;
    return none;
}

// A contents page with the bar on `selected` and the pointer at (px, py) (none when px < 0);
// the buttons as `page` has them.
auto contents(unsigned selected, Shape shape, int px, int py) {
    return [=](Expected& e) {
        const unsigned page = selected / 40;
        e.background();
        e.menu_page(menu(), page, kLastMenuPage);
        e.menu_bar(selected);
        e.button(kPrevious, page == 0);
        e.button(kNext, page == kLastMenuPage);
        if (px >= 0) e.pointer(shape, px, py);
    };
}

// After the cover or a picture the whole screen is restored: the buttons show the background's
// looks (previous pressed, the others released) whatever the page.
auto after_cover(unsigned selected, int px, int py) {
    return [=](Expected& e) {
        e.background();
        e.menu_page(menu(), selected / 40, kLastMenuPage);
        e.menu_bar(selected);
        e.pointer(kArrow, px, py);
    };
}

auto article(unsigned page, unsigned last, int px, int py) {
    return [=](Expected& e) {
        const auto& text = long_article_text();
        e.background();
        e.plain(article_line_title(menu(), kLongArticle), 125, 62, 9);
        e.page_counter(page, last);
        e.text_block(text, page_start(text, page), 10, 100);
        e.button(kPrevious, page == 0);
        e.button(kNext, page == last);
        e.button(kMusicButton, true);
        e.button(kSaveButton, true);
        if (px >= 0) e.pointer(kArrow, px, py);
    };
}

// After a picture the menu's page buttons are drawn again for the page.
auto after_picture(unsigned selected, int px, int py) { return contents(selected, kArrow, px, py); }

auto music_menu(unsigned choice) {
    return [=](Expected& e) {
        e.background();
        e.plain(bytes("Quillorpost #67       page"), 260, 62, 8);
        e.page_counter(0, kLastMenuPage);
        e.text_block(issue().music_text, 0, 100, 100);
        e.bar(185, 100 + 15 * static_cast<int>(9 + choice), 270);
        e.pointer(kArrow, 290, 440);
    };
}

// The first run: the card found and the music question over the backdrop; then the video card
// list below them, with what the detection recognised (a VESA BIOS).
void first_run_question(Expected& e) {
    e.intro();
    e.cells(8, 4, "Tal\xA0ltam egy Sound Blaster /kompatibilis/ hangk\xA0rty\xA0t!", 5);
    e.cells(10, 4, "Akarsz zen\x82t? (I/N) ", 2);
}
void first_run_chipsets(Expected& e) {
    static const char* const kRows[8][3] = {
        {"0. WD PARADiSE", "8. DiAMOND S.S.24", "G. S3 80x/865/911"}, {"1. VESA", "9. STB", "H. CiRRUS LOGiC"},
        {"2. TRiDENT", "A. NCR", "H. AVGA"},
        {"3. ET-4000 COMP.", "B. ET-3000 COMP.", "i. MX-68010"},
        {"4. ViDEO 7", "C. EVEREX", "J. PRiMUS P-2000"},
        {"5. ATi", "D. OAK", "K. AVANCE AL-2101"},
        {"6. AHEAD A", "E. CHiPS & TECH", "L. OLD COMPAQ"},
        {"7. AHEAD B", "F. REALTEK", "M. MX-86010 v2.0"}};
    first_run_question(e);
    e.cells(12, 4, "DETECTED:" + std::string(11, ' '), 5);
    e.cells(13, 15, "VESA COMPATiBLE SVGA", 2);
    e.cells(17, 4, "V\x8FLASZD KI A VGA K\x8FRTY\x8F" "D: ", 5);
    for (unsigned r = 0; r < 8; ++r) {
        std::string row = kRows[r][0];
        row.resize(19, ' ');
        row += kRows[r][1];
        row.resize(40, ' ');
        row += kRows[r][2];
        row.resize(57, ' ');
        e.cells(18 + r, 10, row, 2);
    }
    e.cells(27, 28, "ESC. VISSZA A DOS-BA !", 1);
}

// A full-screen picture: the picture items and the titles.
auto picture(std::vector<uint8_t> (*pixels)(), unsigned width, unsigned palette) {
    return [=](Expected& e) { e.picture(pixels(), width, picture_palette(palette)); };
}
std::vector<uint8_t> first_title() { return title_picture(1); }
std::vector<uint8_t> second_title() { return title_picture(2); }

// The reproach for a choice without music, over the restored text area; the pointer stays hidden
// while it waits.
void no_music_message(Expected& e) {
    e.background();
    e.text_block(issue().music_message, 0, 187, 230);
}

const Scene kScenes[] = {
    {"first_run", "first", {},
     "wait 5\nshot first-run-music\nkey i\nwait 5\nshot first-run-chipset\nkey 1\nwait 20\nshot title-1\n"
     "key Enter\nwait 60\nshot title-2\nkey Enter\nwait 40\nkey Esc\n",
     {{"first-run-music", "setup", first_run_question}, {"first-run-chipset", "setup", first_run_chipsets}, {"title-1", "title", picture(first_title, 640, 3)},
      {"title-2", "title", picture(second_title, 640, 4)}}},
    {"contents", "music", {},
     kPastTitles + "move 600 30\nwait 4\nshot contents-first\nkey Right\nwait 4\nshot contents-left\n"
                   "key Right\nwait 4\nshot contents-right\n"
                   "move 10 250\nwait 4\nshot pointer-previous\nmove 620 100\nwait 4\nshot pointer-next\n"
                   "move 620 401\nwait 4\nshot pointer-below-strip\nmove 624 464\nwait 4\nshot pointer-corner\nkey F10\nwait 10\nshot cover\nkey Enter\nwait 30\n"
                   "shot contents-after-cover\nkey Esc\n",
     {{"contents-first", "menu", contents(kFirstArticle, kArrow, 600, 30)},
      {"contents-left", "menu", contents(kLongArticle, kArrow, 600, 30)},
      {"contents-right", "menu", contents(kOtherArticle, kArrow, 600, 30)},
      {"pointer-previous", "menu", contents(kOtherArticle, kPrevLabel, 10, 250)},
      {"pointer-next", "menu", contents(kOtherArticle, kNextLabel, 620, 100)},
      {"pointer-below-strip", "menu", contents(kOtherArticle, kArrow, 620, 401)},
      {"pointer-corner", "menu", contents(kOtherArticle, kArrow, 624, 464)},
      {"cover", "cover", {}},
      {"contents-after-cover", "menu", after_cover(kOtherArticle, 624, 464)}}},
    {"article", "quiet", {},
     kPastTitles + "move 600 30\nwait 4\nkey Right\nwait 4\nkey Enter\nwait 10\nshot article-first\nkey Right\nwait 3\n"
                   "shot article-middle\nkey Right\nwait 5\nshot article-last\nkey Esc\nwait 3\nkey Esc\n",
     {{"article-first", "article", article(0, 2, 600, 30)},
      {"article-middle", "article", article(1, 2, 600, 30)},
      {"article-last", "article", article(2, 2, 600, 30)}}},
    {"pictures", "quiet", {},
     kPastTitles + "move 600 30\nwait 4\nkey Right\nwait 4\nkey Down\nwait 4\nkey Enter\nwait 10\n"
                   "shot picture-320x200\nkey Space\nwait 100\nshot contents-after-320x200\nkey Home\nwait 4\n"
                   "key Down\nwait 4\nkey Enter\nwait 20\nshot picture-640x480\nkey Space\nwait 100\n"
                   "shot contents-after-640x480\nkey Esc\n",
     {{"picture-320x200", "picture", picture(small_picture, 320, 2)},
      {"contents-after-320x200", "menu", after_picture(kSmallPicture, 600, 30)},
      {"picture-640x480", "picture", picture(big_picture, 640, 1)},
      {"contents-after-640x480", "menu", after_picture(kBigPicture, 600, 30)}}},
    {"music_menu", "music", {},
     kPastTitles + "click left 290 440\nwait 10\nshot music-first\nkey Down\nwait 4\nshot music-second\n"
                   "key Down\nwait 4\nshot music-none\nkey Esc\nwait 3\nkey Esc\n",
     {{"music-first", "music", music_menu(0)}, {"music-second", "music", music_menu(1)},
      {"music-none", "music", music_menu(2)}}},
    {"no_music", "quiet", {},
     kPastTitles + "click left 290 440\nwait 10\nkey Enter\nwait 30\nshot no-music-message\nkey Space\nwait 3\nkey Esc\n",
     {{"no-music-message", "music", no_music_message}}},
    {"save_mode", "quiet", {},
     kPastTitles + "click left 360 440\nwait 10\nmove 200 300\nwait 4\nshot save-mode\nkey Esc\n",
     {{"save-mode", "menu", contents(kFirstArticle, kDisk, 200, 300)}}},
    {"no_mouse", "quiet", {"--no-mouse"},
     kPastTitles + "shot no-mouse-contents\nkey Right\nwait 4\nkey Enter\nwait 5\nshot no-mouse-article\n"
                   "key Esc\nwait 3\nkey Esc\n",
     {{"no-mouse-contents", "menu", contents(kFirstArticle, kArrow, -1, -1)},
      {"no-mouse-article", "article", article(0, 2, -1, -1)}}},
    {"et4000", "et4000", {"--svga", "et4000"},
     kPastTitles + "move 600 30\nwait 4\nshot et4000-contents\nkey Right\nwait 4\nkey Enter\nwait 5\n"
                   "shot et4000-article\nkey Esc\nwait 3\nkey Esc\n",
     {{"et4000-contents", "menu", contents(kFirstArticle, kArrow, 600, 30)},
      {"et4000-article", "article", article(0, 2, 600, 30)}}},
};

class Screens : public ::testing::TestWithParam<Scene> {
protected:
    static void SetUpTestSuite() {
        shared = new TempDir;
        Diagnostics d;
        if (!pack_issue(issue(), program, d)) std::fprintf(stderr, "%s\n", format_diagnostics(d).c_str());
    }
    static void TearDownTestSuite() { delete shared; }
    static inline TempDir* shared = nullptr;
    static inline std::vector<uint8_t> program;
    TempDir dir;
};

std::string field(const std::string& state, const std::string& name) {
    size_t at = state.find(" " + name + "=");
    if (at == std::string::npos) return "?";
    at += name.size() + 2;
    return state.substr(at, state.find(' ', at) - at);
}

TEST(ScreensIssue, EveryColourOfTheScreensShowsAsItsOwn) {
    const auto p = screen_palette();
    std::set<uint32_t> seen;
    for (unsigned i = 0; i < 256; ++i) EXPECT_TRUE(seen.insert(dac_rgb(p.data() + 3 * i)).second) << "colour " << i;
    EXPECT_FALSE(long_article_text().empty());
}

TEST_P(Screens, MatchTheirReferences) {
    const Scene& scene = GetParam();
    ASSERT_FALSE(program.empty());
    write_bytes(dir.file("QP#67.EXE"), program);
    const std::string config = scene.config;
    if (config == "music" || config == "quiet") write_config(dir, config == "music");
    if (config == "et4000") write_bytes(dir.file("QP#67.CFG"), {3, 0, 0x2E, 0x00, 0});

    // Each shot is preceded by a state line, which says the screen it was taken on.
    std::string script;
    std::istringstream in(scene.script);
    std::vector<std::string> names;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("shot ", 0) == 0) {
            names.push_back(line.substr(5));
            script += "state\nshot " + names.back() + ".png\n";
        } else {
            script += line + "\n";
        }
    }
    ASSERT_EQ(names.size(), scene.shots.size());
    write_bytes(dir.file("s.txt"), bytes(script));
    std::vector<std::string> argv = {kQp67, "--headless", "--mute", "--dir", dir.path, "--script", dir.file("s.txt")};
    argv.insert(argv.end(), scene.options.begin(), scene.options.end());
    const CommandResult r = run_program(argv, dir.path);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // Every piece of these screens is the test's own, none lent by the sample issue, which changes.
    EXPECT_EQ(r.err.find("sample issue's own"), std::string::npos) << r.err;
    std::vector<std::string> states;
    std::istringstream out(r.out);
    for (std::string line; std::getline(out, line);)  // (the module extraction's "Ok." ends without a line end)
        if (const size_t at = line.find("state screen="); at != std::string::npos) states.push_back(line.substr(at));
    ASSERT_EQ(states.size(), scene.shots.size()) << r.out << r.err;

    for (size_t i = 0; i < scene.shots.size(); ++i) {
        const Shot& shot = scene.shots[i];
        SCOPED_TRACE(shot.name);
        ASSERT_EQ(names[i], shot.name);
        EXPECT_EQ(field(states[i], "screen"), shot.screen) << states[i];
        Frame frame;
        const std::string path = dir.file(shot.name + ".png");
        ASSERT_TRUE(read_png(path, frame)) << path;
        if (shot.draw) {
            Expected e;
            shot.draw(e);
            compare_with_geometry(shot.name, frame, e);
        }
        compare_with_reference(shot.name, frame);
    }
}

INSTANTIATE_TEST_SUITE_P(Reader, Screens, ::testing::ValuesIn(kScenes),
                         [](const ::testing::TestParamInfo<Scene>& info) { return std::string(info.param.name); });

}  // namespace
