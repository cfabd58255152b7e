#include "pc/render.h"

#include <algorithm>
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
    f.pixels.assign(size_t{f.width} * f.height, 0);
    render_frame_rect(v, text, cursor_col, cursor_row, cursor_visible, f, ScreenRect{0, 0, f.width, f.height});
}

void render_frame_rect(const Vga& v, const uint8_t* text, unsigned cursor_col, unsigned cursor_row, bool cursor_visible,
                       Frame& f, const ScreenRect& r) {
    const unsigned x0 = r.x < f.width ? r.x : f.width, y0 = r.y < f.height ? r.y : f.height;
    const unsigned x1 = r.w < f.width - x0 ? x0 + r.w : f.width, y1 = r.h < f.height - y0 ? y0 + r.h : f.height;
    if (x0 >= x1 || y0 >= y1) return;
    uint32_t* out = f.pixels.data();
    if (!v.refresh_on) {
        for (unsigned y = y0; y < y1; ++y) std::fill(out + y * f.width + x0, out + y * f.width + x1, 0u);
        return;
    }
    uint32_t colours[256];
    for (unsigned i = 0; i < 256; ++i) colours[i] = rgb(v.dac, i);
    switch (v.mode) {
        case 0xFF:
            for (unsigned y = y0; y < y1; ++y)
                for (unsigned x = x0; x < x1; ++x) out[y * 640 + x] = colours[v.memory[y * 640 + x]];
            break;
        case 0x13:
            for (unsigned y = y0; y < y1; ++y)
                for (unsigned x = x0; x < x1; ++x) out[y * 640 + x] = colours[v.memory[(y / 2) * 320 + x / 2]];
            break;
        case 0x12:
            for (unsigned y = y0; y < y1; ++y) {
                for (unsigned x = x0; x < x1; ++x) {
                    const unsigned byte = y * 80 + x / 8, bit = 7 - (x & 7);
                    unsigned colour = 0;
                    for (unsigned p = 0; p < 4; ++p) colour |= ((v.memory[p * 65536 + byte] >> bit) & 1) << p;
                    out[y * 640 + x] = colours[kAttributeMap[colour]];
                }
            }
            break;
        case 0x03:
            // Whole cells: those the part touches.
            for (unsigned row = y0 / 16; row <= (y1 - 1) / 16; ++row) {
                for (unsigned col = x0 / 9; col <= (x1 - 1) / 9; ++col) {
                    const uint8_t ch = text[2 * (row * 80 + col)], attr = text[2 * (row * 80 + col) + 1];
                    const uint32_t fg = colours[kAttributeMap[attr & 15]];
                    const uint32_t bg = colours[kAttributeMap[(attr >> 4) & 7]];
                    for (unsigned line = 0; line < 16; ++line) {
                        uint8_t bits = kRomFont[ch * 16 + line];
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

namespace {

// A changed part of row `row` of what is compared (a pixel row, or a text row), columns
// [from, to) in the bytes or cells of that row.
void mark_row(ShownScreen& s, unsigned row, unsigned from, unsigned to) {
    if (s.row_from[row] >= s.row_to[row]) {
        s.row_from[row] = static_cast<uint16_t>(from);
        s.row_to[row] = static_cast<uint16_t>(to);
    } else {
        s.row_from[row] = static_cast<uint16_t>(std::min<unsigned>(s.row_from[row], from));
        s.row_to[row] = static_cast<uint16_t>(std::max<unsigned>(s.row_to[row], to));
    }
}

// Marks the columns of each row of `[from, to)` that differ between the two, a row being
// `row_bytes` long from `base`; true when any does.
bool mark_differences(ShownScreen& s, const uint8_t* was, const uint8_t* now, uint32_t base, uint32_t row_bytes,
                      uint32_t from, uint32_t to) {
    bool any = false;
    for (uint32_t row = (from - base) / row_bytes; base + row * row_bytes < to; ++row) {
        const uint32_t a = std::max(from, base + row * row_bytes), b = std::min(to, base + (row + 1) * row_bytes);
        if (std::memcmp(was + a, now + a, b - a) == 0) continue;
        uint32_t first = a, last = b;
        while (was[first] == now[first]) ++first;
        while (was[last - 1] == now[last - 1]) --last;
        mark_row(s, row, first - base - row * row_bytes, last - base - row * row_bytes);
        any = true;
    }
    return any;
}

// Turns the marked rows into parts of the frame: rows next to each other whose columns meet
// become one part. A row of what is compared is `scale_y` pixel rows high and a column
// `scale_x` pixels wide. Many scattered parts are sent as the one part that holds them all.
void collect_parts(ShownScreen& s, unsigned rows, unsigned scale_x, unsigned scale_y) {
    constexpr unsigned kNear = 8;  // columns apart that still make one part
    ScreenRect open;
    unsigned open_from = 0, open_to = 0, open_rows = 0;
    auto close = [&] {
        if (!open_rows) return;
        s.changed.push_back(ScreenRect{open_from * scale_x, open.y * scale_y, (open_to - open_from) * scale_x, open_rows * scale_y});
        open_rows = 0;
    };
    for (unsigned row = 0; row < rows; ++row) {
        const unsigned from = s.row_from[row], to = s.row_to[row];
        if (from >= to) {
            close();
            continue;
        }
        s.row_from[row] = s.row_to[row] = 0;
        if (open_rows && from <= open_to + kNear && to + kNear >= open_from) {
            open_from = std::min(open_from, from);
            open_to = std::max(open_to, to);
            ++open_rows;
            continue;
        }
        close();
        open.y = row;
        open_from = from;
        open_to = to;
        open_rows = 1;
    }
    close();
    if (s.changed.size() > 16) {
        ScreenRect all = s.changed[0];
        unsigned right = all.x + all.w, bottom = all.y + all.h;
        for (const ScreenRect& r : s.changed) {
            all.x = std::min(all.x, r.x);
            all.y = std::min(all.y, r.y);
            right = std::max(right, r.x + r.w);
            bottom = std::max(bottom, r.y + r.h);
        }
        all.w = right - all.x;
        all.h = bottom - all.y;
        s.changed.assign(1, all);
    }
}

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
    vga_span_add(from, to, v.lent_begin, v.lent_end);
    v.written_begin = v.written_end = 0;

    const bool reset = !s.valid || s.mode != v.mode || s.refresh_on != v.refresh_on;
    const bool whole = reset || (v.refresh_on && std::memcmp(s.dac, v.dac, sizeof s.dac) != 0);
    bool differs = whole;
    s.changed.clear();
    s.row_from.resize(480);
    s.row_to.resize(480);
    if (reset) {
        s.memory.assign(kVideoMemory, 0);
        std::memcpy(s.memory.data(), v.memory, kVideoMemory);
        s.text.assign(text, text + kTextBytes);
    } else if (whole) {
        // Every colour may have changed: nothing to compare, only to keep level.
        if (text_mode) std::memcpy(s.text.data(), text, kTextBytes);
        if (from < to) std::memcpy(s.memory.data() + from, v.memory + from, to - from);
    } else {
        if (text_mode) {
            // A row is 80 cells of two bytes; a cell's column is half its byte's.
            if (mark_differences(s, s.text.data(), text, 0, 160, 0, kTextBytes)) {
                differs = true;
                for (unsigned r = 0; r < 25; ++r) {
                    if (s.row_from[r] >= s.row_to[r]) continue;
                    s.row_from[r] = static_cast<uint16_t>(s.row_from[r] / 2);
                    s.row_to[r] = static_cast<uint16_t>((s.row_to[r] + 1) / 2);
                }
                std::memcpy(s.text.data(), text, kTextBytes);
            }
            if (s.cursor_col != col || s.cursor_row != row || s.cursor_visible != cursor_visible) {
                differs = true;
                if (s.cursor_visible) mark_row(s, s.cursor_row, s.cursor_col, s.cursor_col + 1);
                if (cursor_visible) mark_row(s, row, col, col + 1);
            }
        }
        const uint32_t row_bytes = v.mode == 0x13 ? 320 : v.mode == 0x12 ? 80 : 640;
        for (unsigned i = 0; i < n; ++i) {
            const uint32_t a = from > spans[i][0] ? from : spans[i][0];
            const uint32_t b = to < spans[i][1] ? to : spans[i][1];
            if (a < b && mark_differences(s, s.memory.data(), v.memory, spans[i][0], row_bytes, a, b)) differs = true;
        }
        // The rows of what is compared, and how large a row and a column are on the frame.
        if (differs) {
            const unsigned rows = text_mode ? 25 : v.mode == 0x13 ? 200 : 480;
            const unsigned scale_x = text_mode ? 9 : v.mode == 0x13 ? 2 : v.mode == 0x12 ? 8 : 1;
            const unsigned scale_y = text_mode ? 16 : v.mode == 0x13 ? 2 : 1;
            collect_parts(s, rows, scale_x, scale_y);
        }
        // Memory that is not shown now may be shown after a refresh or mode change; keep it level.
        if (from < to) std::memcpy(s.memory.data() + from, v.memory + from, to - from);
    }
    if (differs) s.changed_whole = whole;
    s.valid = true;
    s.mode = v.mode;
    s.refresh_on = v.refresh_on;
    std::memcpy(s.dac, v.dac, sizeof s.dac);
    s.cursor_col = col;
    s.cursor_row = row;
    s.cursor_visible = cursor_visible;
    return differs;
}
