#include "pictures/cel.h"

#include <cstring>

#include "archive/extract.h"
#include "archive/tables.h"
#include "display/screen.h"

namespace {

constexpr unsigned kCelHeader = 800;

// Drawing state, kept between blocks.
struct CelDraw {
    unsigned header_seen;   // header bytes passed so far (the header may be cut by a block end)
    uint8_t size[4];        // width and height as they arrive
    unsigned x, y;
    FramePen pen;
    uint32_t width, left_in_row, rows_left;
};
CelDraw cel;

bool ends_text(uint8_t c) { return c == 0 || c == 0x1A || c == 0x0D || c == 0x0A; }

}  // namespace

void cel_reset() { cel = CelDraw{}; }

const uint8_t* find_cel(const uint8_t* text, const uint8_t** after) {
    char key[12];
    std::memset(key, ' ', 8);
    std::memcpy(key + 8, ".CEL", 4);
    unsigned length = 0;
    const uint8_t* p = text;
    while (!ends_text(*p) && *p != '.') {
        if (length < 8) key[length] = static_cast<char>(*p);
        ++length;
        ++p;
    }
    const bool named = *p == '.';
    if (named) {
        ++p;
        for (int i = 0; i < 3 && !ends_text(*p); ++i) ++p;
    }
    *after = p;
    if (!named || length == 0 || length > 8) return nullptr;
    for (unsigned i = 0; i < issue.cel_count; ++i) {
        const uint8_t* entry = cel_entry(issue, i);
        if (std::memcmp(entry, key, layout::kCelKeySize) == 0) return entry;
    }
    return nullptr;
}

void cel_sink_begin(unsigned x, unsigned y) {
    cel = CelDraw{};
    cel.x = x;
    cel.y = y;
}

void draw_cel(const uint8_t* entry, unsigned x, unsigned y) {
    cel_sink_begin(x, y);
    stream_extract_cel(layout::get32(entry + 12), cel_screen_sink);
}

void cel_screen_sink(const uint8_t* block, uint16_t length, void*) {
    uint32_t i = 0;
    if (cel.header_seen < kCelHeader) {
        for (; i < length && cel.header_seen < kCelHeader; ++i, ++cel.header_seen) {
            if (cel.header_seen >= 2 && cel.header_seen < 6) cel.size[cel.header_seen - 2] = block[i];
        }
        if (cel.header_seen < kCelHeader) return;
        cel.width = cel.size[0] | (cel.size[1] << 8);
        cel.rows_left = cel.size[2] | (cel.size[3] << 8);
        cel.left_in_row = cel.width;
        cel.pen = frame_pen(640u * cel.y + cel.x);
    } else if (cel.pen.bank < kFrameBanks) {
        select_bank(cel.pen.bank);
    }
    for (; i < length && cel.rows_left > 0 && cel.width > 0; ++i) {
        if (block[i]) pen_put(cel.pen, block[i]);
        else pen_skip(cel.pen, 1);
        if (--cel.left_in_row == 0) {
            // A cel wider than the screen has no row end to carry to: its rows run on.
            if (cel.width < 640) pen_skip(cel.pen, 640 - cel.width);
            cel.left_in_row = cel.width;
            --cel.rows_left;
        }
    }
    // Once the last pixel is drawn the rest of the stream can change nothing: the decoder stops,
    // however much more the stream would decode to.
    if (cel.rows_left == 0 || cel.width == 0) work_area->stop = true;
}
