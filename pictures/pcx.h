// Full-screen PCX pictures, decoded straight into the frame buffer as the decompressor
// delivers them.
//
// The decoder reads only the horizontal resolution at offset 12 of the 128-byte header (640
// keeps the 640x480x256 mode, anything else selects mode 13h), then run-length data from
// offset 128: a byte C0h-FFh is a run of (byte AND 3Fh) pixels (0 meaning 1) of the next byte,
// any other byte is one pixel. Pixels go one after another from the top-left corner, whatever
// the scan lines say; those past the screen (the marker and the palette among them) are
// dropped. The stream's last 768 bytes are the palette, 8 bits a component.
#pragma once

#include <cstdint>

struct PcxDecoder {
    uint8_t bank;            // the pen: bank and window offset of the next pixel
    uint32_t offset;
    uint32_t written;        // pixels written so far
    uint32_t limit;          // 307,200, or 64,000 in mode 13h
    bool run_pending;        // a run's value byte is still to come
    uint8_t run_count;
    uint32_t header_seen;    // header bytes passed (the header may be cut by a block end)
    uint8_t resolution[2];
    bool mode_switched;      // the picture selected mode 13h
    uint8_t tail[768];       // the last bytes of the stream, for the palette
    uint32_t tail_length;
};
extern PcxDecoder pcx;
void pcx_reset();  // the decoder back to its value at program load

void pcx_screen_sink(const uint8_t* block, uint16_t length, void* param);
// Shows the picture at archive offset `offset`; returns whether it selected mode 13h.
bool show_picture(uint32_t offset);
