/*
 * Moves colour tables of 256 entries, three bytes each, to and from the DAC. palette_black and
 * palette_load write the ports directly, while block wraps the BIOS calls that the fade uses.
 * palette_fade_out works in palette_work, so palette_areas_init must have succeeded before it
 * runs.
 */
#include "display/palette.h"

#include "display/screen.h"
#include "pc/machine.h"
#include "pc/services.h"
#include "pc/vga_ports.h"
#include "startup/memory.h"

uint8_t* palette_work = nullptr;

void palette_reset() { palette_work = nullptr; }

bool palette_areas_init() {
    palette_work = data_area(768);
    return palette_work != nullptr;
}

void palette_black() {
    pc_out(kVgaDacWriteIndex, 0);
    for (int i = 0; i < 768; ++i) pc_out(kVgaDacData, 0);
}

void palette_load(const uint8_t* palette) {
    // The start index is set once; the DAC moves on by itself after each red, green and blue
    // triple.
    pc_out(kVgaDacWriteIndex, 0);
    for (int i = 0; i < 768; ++i) pc_out(kVgaDacData, palette[i]);
}

namespace {
// The BIOS takes the table as a segment and offset in es:dx, so it must lie in memory that such an
// address can reach. For a read the BIOS writes through it.
void block(uint16_t ax, uint8_t first, uint16_t count, const uint8_t* table) {
    Regs r{.ax = ax, .bx = first, .cx = count};
    uint16_t seg, off;
    pc_far(table, &seg, &off);
    r.es = seg;
    r.dx = off;
    pc_int(kIntVideo, r);
}
}  // namespace

void palette_set_block(uint8_t first, uint16_t count, const uint8_t* table) { block(service(kVideoDac, kDacWriteBlock), first, count, table); }

void palette_read_block(uint8_t first, uint16_t count, uint8_t* destination) {
    block(service(kVideoDac, kDacReadBlock), first, count, destination);
}

// 32 steps of 2 take every component to 0 (even) or 1 (odd); the fade always lasts 33 retraces.
void palette_fade_out() {
    palette_read_block(0, 256, palette_work);
    for (int step = 0; step < 32; ++step) {
        for (int i = 0; i < 768; ++i) {
            // The test for 2 keeps a component from wrapping below zero: 5 goes to 3, then 1, and
            // stays there.
            if (palette_work[i] >= 2) palette_work[i] = static_cast<uint8_t>(palette_work[i] - 2);
        }
        palette_set_block(0, 256, palette_work);
        wait_vertical_retrace();
    }
    wait_vertical_retrace();
}
