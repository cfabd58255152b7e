// The video card: a VGA with the extended bank registers of one SVGA chipset.
//
// Video memory is 1 MB. In the 256-colour SVGA mode the 64 KB window at A000h shows video
// memory from the bank's base on; in mode 13h it shows the first 64,000 bytes; in mode 12h
// a write reaches every plane the sequencer's map mask selects and a read comes from the plane
// the graphics controller's read map select names. Each chipset decodes its own bank
// registers; writes meant for another chipset land in registers that move nothing.
#pragma once

#include <cstdint>

#include "pc/svga.h"

constexpr uint32_t kVideoMemory = 1u << 20;

struct Vga {
    SvgaChip chip = SvgaChip::Vesa;
    uint8_t mode = 3;            // the BIOS mode in force; 0xFF = the SVGA 640x480x256 mode
    bool refresh_on = true;      // BIOS 12h/36h: screen refresh
    uint32_t vesa_granularity_kb = 64;  // what the VESA BIOS reports for window A
    bool vesa_window_writable = true;   // window A attributes: readable and writable (7) or not
    uint8_t memory[kVideoMemory];
    // Standard registers.
    uint8_t seq_index = 0, seq[256] = {};  // sequencer (3C4/3C5); SR 02 is the map mask
    uint8_t gc_index = 0, gc[256] = {};    // graphics controller (3CE/3CF); GC 04 read map select
    uint8_t crtc_index = 0, crtc[256] = {};  // CRT controller (3D4/3D5, 3B4/3B5)
    uint8_t misc = 0x63;                   // miscellaneous output (written 3C2, read 3CC)
    // The DAC: 256 entries of three 6-bit components, with auto-advancing indices.
    uint8_t dac[768] = {};
    uint16_t dac_write = 0, dac_read = 0;  // component positions (entry * 3 + component)
    uint8_t pixel_mask = 0xFF;             // 3C6
    // Chipset ports outside the standard set.
    uint8_t port_3cd = 0, port_3d6 = 0, port_3d7 = 0, port_3df = 0, port_3d0 = 0;
    uint8_t ati_index = 0, ati[256] = {};  // 1CE/1CF
    uint8_t ct_index = 0, ct[256] = {};    // Chips & Technologies 3D6/3D7 in extended mode
    bool ct_setup = false, ct_extended = false;
    uint32_t vesa_window = 0;              // window A position, in granularity units
    bool s3_unlocked = false, mx_unlocked = false;
    uint32_t window_base = 0;              // video memory shown at A000:0000
    uint64_t changes = 0;                  // counts writes that may change what is shown
    // Video memory written since a front end last looked, [begin, end) (empty when equal), and
    // the span lent out as a direct pointer since the last bank or mode change, which may be
    // written at any time until then.
    uint32_t written_begin = 0, written_end = 0;
    uint32_t lent_begin = 0, lent_end = 0;
};

// Widens `begin, end` to take in [from, to).
inline void vga_span_add(uint32_t& begin, uint32_t& end, uint32_t from, uint32_t to) {
    if (from >= to) return;
    if (begin >= end) begin = from, end = to;
    else begin = from < begin ? from : begin, end = to > end ? to : end;
}

void vga_reset(Vga& v, SvgaChip chip, uint32_t vesa_granularity_kb);
// Port access: true when the port belongs to the card.
bool vga_in(Vga& v, uint16_t port, uint8_t* value);
bool vga_out(Vga& v, uint16_t port, uint8_t value);
// The window at A000h.
uint8_t vga_window_read(Vga& v, uint16_t offset);
void vga_window_write(Vga& v, uint16_t offset, uint8_t value);
void vga_window_write_block(Vga& v, uint16_t offset, const uint8_t* src, uint32_t length);
// Sets a BIOS mode: 03h, 12h, 13h, or the card's 640x480x256 mode; false when the card's
// BIOS does not know the mode, which then stays as it was.
bool vga_set_mode(Vga& v, uint16_t ax, uint16_t bx);
// Recomputes what the window shows from the chipset's bank registers.
void vga_update_window(Vga& v);
