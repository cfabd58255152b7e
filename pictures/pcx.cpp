#include "pictures/pcx.h"

#include <cstring>

#include "archive/extract.h"
#include "display/palette.h"
#include "display/screen.h"
#include "pc/machine.h"

PcxDecoder pcx;

namespace {

constexpr uint32_t kHeader = 128;

void keep_tail(const uint8_t* block, uint32_t length) {
    if (length >= 768) {
        std::memcpy(pcx.tail, block + length - 768, 768);
        pcx.tail_length = 768;
        return;
    }
    uint32_t keep = pcx.tail_length + length > 768 ? 768 - length : pcx.tail_length;
    std::memmove(pcx.tail, pcx.tail + pcx.tail_length - keep, keep);
    std::memcpy(pcx.tail + keep, block, length);
    pcx.tail_length = keep + length;
}

// Writes `count` pixels of `value` at the pen, crossing banks where the window wraps.
void put_pixels(uint8_t value, uint32_t count) {
    if (count > pcx.limit - pcx.written) count = pcx.limit - pcx.written;
    pcx.written += count;
    while (count) {
        uint32_t n = 0x10000 - pcx.offset;
        if (n > count) n = count;
        uint8_t run[64];
        std::memset(run, value, sizeof run);
        for (uint32_t done = 0; done < n;) {
            uint32_t m = n - done < sizeof run ? n - done : sizeof run;
            pc_write(linear(kWindowSegment, 0) + pcx.offset + done, run, m);
            done += m;
        }
        pcx.offset += n;
        count -= n;
        if (pcx.offset == 0x10000) {
            pcx.offset = 0;
            select_bank_cached(++pcx.bank);
        }
    }
}

}  // namespace

void pcx_screen_sink(const uint8_t* block, uint16_t length, void*) {
    if (length == 0) return;
    keep_tail(block, length);
    uint32_t i = 0;
    if (pcx.header_seen < kHeader) {
        for (; i < length && pcx.header_seen < kHeader; ++i, ++pcx.header_seen) {
            if (pcx.header_seen == 12 || pcx.header_seen == 13) pcx.resolution[pcx.header_seen - 12] = block[i];
        }
        if (pcx.header_seen < kHeader) return;
        if ((pcx.resolution[0] | (pcx.resolution[1] << 8)) != 640) {
            set_bios_mode(0x13);
            pcx.mode_switched = true;
            pcx.limit = 64000;
            palette_black();
        }
    }
    select_bank_cached(pcx.bank);
    if (pcx.run_pending && i < length) {
        pcx.run_pending = false;
        put_pixels(block[i++], pcx.run_count);
    }
    while (i < length) {
        uint8_t c = block[i++];
        if (c >= 0xC0) {
            uint8_t count = c & 0x3F;
            if (count == 0) count = 1;
            if (i == length) {
                pcx.run_pending = true;
                pcx.run_count = count;
                break;
            }
            put_pixels(block[i++], count);
        } else {
            put_pixels(c, 1);
        }
    }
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
    for (uint32_t k = 0; k < pcx.tail_length; ++k) palette[missing + k] = static_cast<uint8_t>(pcx.tail[k] >> 2);
    palette_load(palette);
    return pcx.mode_switched;
}
