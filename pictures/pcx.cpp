#include "pictures/pcx.h"

#include <algorithm>
#include <cstring>

#include "archive/extract.h"
#include "archive/tables.h"
#include "display/palette.h"
#include "display/screen.h"
#include "pc/machine.h"

PcxDecoder pcx;

void pcx_reset() { pcx = PcxDecoder{}; }

namespace {

constexpr uint32_t kHeader = 128;

void keep_tail(const uint8_t* block, uint32_t length) {
    if (length >= 768) {
        std::memcpy(pcx.tail, block + length - 768, 768);
        pcx.tail_length = 768;
        return;
    }
    // Only as many old bytes stay as leave room for the block: with 700 kept and 100 new, keep is
    // 668, the oldest 32 drop out and the total is 768.
    uint32_t keep = pcx.tail_length + length > 768 ? 768 - length : pcx.tail_length;
    std::memmove(pcx.tail, pcx.tail + pcx.tail_length - keep, keep);
    std::memcpy(pcx.tail + keep, block, length);
    pcx.tail_length = keep + length;
}

// The pen while a block is decoded, held in locals so that writes through the window pointer
// do not make the compiler reload it: video memory from offset 0 of the window in the
// 256-colour modes, or null when the mode routes writes through the card.
struct Pen {
    uint8_t* window;
    uint32_t offset, written, limit;

    void open() { window = pc_window(0, 0x10000); }

    // `count` pixels of `value`; those past the screen are dropped.
    void put(uint8_t value, uint32_t count) {
        // written never exceeds limit, so the subtraction cannot wrap; once they are equal, count
        // becomes 0 and nothing more is drawn.
        if (count > limit - written) count = limit - written;
        written += count;
        while (count) {
            // A run is split where the window ends: at offset 65,530, a run of 10 puts 6 pixels,
            // moves to the next bank and puts 4 from offset 0.
            uint32_t n = 0x10000 - offset;
            if (n > count) n = count;
            if (window) {
                if (n < 16) for (uint32_t k = 0; k < n; ++k) window[offset + k] = value;
                else std::memset(window + offset, value, n);
            } else {
                for (uint32_t k = 0; k < n; ++k) pc_poke(linear(kWindowSegment, 0) + offset + k, value);
            }
            offset += n;
            count -= n;
            if (offset == 0x10000) {
                offset = 0;
                select_bank_cached(++pcx.bank);
                open();
            }
        }
    }
};

}  // namespace

void pcx_screen_sink(const uint8_t* block, uint16_t length, void*) {
    if (length == 0) return;
    // This comes before the header's early return because nothing tells which bytes are the last
    // 768 until the stream ends.
    keep_tail(block, length);
    uint32_t i = 0;
    if (pcx.header_seen < kHeader) {
        for (; i < length && pcx.header_seen < kHeader; ++i, ++pcx.header_seen) {
            if (pcx.header_seen == 12 || pcx.header_seen == 13) pcx.resolution[pcx.header_seen - 12] = block[i];
        }
        if (pcx.header_seen < kHeader) return;
        // The low byte comes first: 80h, 02h gives 640 and keeps the mode, while 40h, 01h gives
        // 320 and switches.
        if ((pcx.resolution[0] | (pcx.resolution[1] << 8)) != 640) {
            set_bios_mode(0x13);
            pcx.mode_switched = true;
            pcx.limit = 64000;
            palette_black();
        }
    }
    select_bank_cached(pcx.bank);
    Pen pen{nullptr, pcx.offset, pcx.written, pcx.limit};
    pen.open();
    // The previous block ended between a run's count and its value, so this byte is a value even
    // when it is C0h or more.
    if (pcx.run_pending && i < length) {
        pcx.run_pending = false;
        pen.put(block[i++], pcx.run_count);
    }
    while (i < length) {
        // The common case first: single pixels, well inside the window and the screen.
        if (pen.window) {
            // Stopping at offset FFFFh leaves the window's last byte to put, which does the bank
            // change; the run shortcut below uses a strict comparison for the same reason.
            uint32_t room = std::min(0xFFFFu - pen.offset, pen.limit - pen.written);
            uint8_t* dst = pen.window + pen.offset;
            uint32_t k = 0;
            while (k < room && i < length && block[i] < 0xC0) dst[k++] = block[i++];
            pen.offset += k;
            pen.written += k;
            if (i == length) break;
        }
        uint8_t c = block[i++];
        if (c < 0xC0) {
            pen.put(c, 1);
            continue;
        }
        uint8_t count = c & 0x3F;
        if (count == 0) count = 1;
        if (i == length) {
            pcx.run_pending = true;
            pcx.run_count = count;
            break;
        }
        const uint8_t value = block[i++];
        if (pen.window && count < 0x10000u - pen.offset && count <= pen.limit - pen.written) {
            uint8_t* dst = pen.window + pen.offset;
            for (unsigned k = 0; k < count; ++k) dst[k] = value;
            pen.offset += count;
            pen.written += count;
        } else {
            pen.put(value, count);
        }
    }
    // The bank needs no copying back, since put advances pcx.bank itself.
    pcx.offset = pen.offset;
    pcx.written = pen.written;
}

bool show_picture(uint32_t offset) {
    std::memset(&pcx, 0, sizeof pcx);
    pcx.limit = 640 * 480;
    palette_black();
    clear_frame_buffer();
    select_bank(0);
    decoder_current_bank = 0;
    stream_extract(offset, pcx_screen_sink);
    // The palette is the stream's last 768 bytes; a shorter stream leaves the first entries black.
    uint8_t* palette = palette_work;
    const uint32_t missing = 768 - pcx.tail_length;
    std::memset(palette, 0, missing);
    // Components shrink from 8 bits to the DAC's 6, so 255 becomes 63. A short tail is aligned to
    // the end: 700 bytes fill positions 68 to 767.
    for (uint32_t k = 0; k < pcx.tail_length; ++k) palette[missing + k] = static_cast<uint8_t>(pcx.tail[k] >> 2);
    palette_load(palette);
    return pcx.mode_switched;
}
