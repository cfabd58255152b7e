/*
 * Decompresses the backdrop into video memory one bit plane after another and then loads its
 * colours, with plane_offset and plane_mask carrying the write position from one decoded block to
 * the next.
 */
#include "pictures/intro.h"

#include "archive/extract.h"
#include "archive/tables.h"
#include "display/palette.h"
#include "display/screen.h"
#include "pc/machine.h"
#include "pc/vga_ports.h"
#include "startup/memory.h"

namespace {

constexpr uint32_t kPlaneBytes = 38400;
uint32_t plane_offset = 0;
uint8_t plane_mask = 1;

// Red, green, blue of entries 0 to 5: grey, brown, black, green, dark grey, mid grey.
constexpr uint8_t kIntroPalette[18] = {51, 51, 51, 41, 28, 23, 0, 0, 0, 39, 54, 42, 16, 16, 16, 32, 32, 32};

}  // namespace

void intro_reset() {
    plane_offset = 0;
    plane_mask = 1;
}

void plane_sink(const uint8_t* block, uint16_t length, void*) {
    for (uint32_t i = 0; i < length; ++i) {
        // The plane changes only when another byte arrives, so a block may end exactly on the
        // boundary: byte 38,400 of the stream sets mask 2 and lands at offset 0.
        if (plane_offset == kPlaneBytes) {
            plane_mask = static_cast<uint8_t>(plane_mask << 1);  // past plane 3 no plane takes it
            pc_out(kVgaSeqIndex, kSeqMapMask);
            pc_out(kVgaSeqData, plane_mask);
            plane_offset = 0;
        }
        pc_poke(linear(kWindowSegment, static_cast<uint16_t>(plane_offset)), block[i]);
        ++plane_offset;
    }
}

void show_intro_image() {
    set_bios_mode(0x12);
    palette_black();
    plane_offset = 0;
    plane_mask = 1;
    pc_out(kVgaSeqIndex, kSeqMapMask);
    pc_out(kVgaSeqData, 0x01);
    stream_extract(fixed_stream_offset(issue, layout::kIntro), plane_sink);
    uint8_t* palette = data_area(sizeof kIntroPalette);
    // Without this buffer the colours are not loaded and the palette stays as palette_black left
    // it.
    if (!palette) return;
    for (unsigned i = 0; i < sizeof kIntroPalette; ++i) palette[i] = kIntroPalette[i];
    palette_set_block(0, 6, palette);
}
