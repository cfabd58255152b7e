// The video BIOS (interrupt 10h), as far as the text screen goes: mode set, cursor and the
// teletype output that DOS's console writes through.
#include <cstring>

#include "pc/bios_data.h"
#include "pc/rom_font.h"
#include "pc/services.h"
#include "pc/state.h"

namespace {

constexpr uint32_t kCursorPos = kBiosCursorColumn;

void clear_text_screen() {
    for (uint32_t i = 0; i < 80 * 25; ++i) pc_poke16(kTextMemory + 2 * i, 0x0720);
}

void draw_cell_12h(uint8_t c, uint8_t colour, unsigned row, unsigned col);

void teletype(uint8_t c, uint8_t attribute) {
    unsigned col = pc_peek(kCursorPos), row = pc_peek(kCursorPos + 1);
    switch (c) {
        case '\r': col = 0; break;
        case '\n': ++row; break;
        case 8: if (col > 0) --col; break;
        case 7: break;
        default:
            if (g_machine->vga.mode == 3) pc_poke(kTextMemory + 2 * (row * 80 + col), c);
            else if (g_machine->vga.mode == 0x12) draw_cell_12h(c, attribute ? attribute : 7, row, col);
            if (++col == 80) {
                col = 0;
                ++row;
            }
            break;
    }
    const unsigned rows = g_machine->vga.mode == 0x12 ? 30 : 25;
    if (row == rows) {
        if (g_machine->vga.mode == 3) {
            for (uint32_t i = 0; i < 80 * 24; ++i)
                pc_poke16(kTextMemory + 2 * i, pc_peek16(kTextMemory + 2 * (i + 80)));
            for (uint32_t i = 0; i < 80; ++i) pc_poke16(kTextMemory + 2 * (24 * 80 + i), 0x0720);
        }
        row = rows - 1;
    }
    pc_poke(kCursorPos, static_cast<uint8_t>(col));
    pc_poke(kCursorPos + 1, static_cast<uint8_t>(row));
}

// One character cell of the graphics character set in mode 12h: the glyph's pixels in `colour`, the rest of
// the cell in colour 0, written plane by plane.
void draw_cell_12h(uint8_t c, uint8_t colour, unsigned row, unsigned col) {
    Vga& v = g_machine->vga;
    if (row >= 30 || col >= 80) return;
    for (unsigned line = 0; line < 16; ++line) {
        const uint8_t bits = kRomGraphicsFont[c * 16 + line];
        const uint32_t at = (row * 16 + line) * 80 + col;
        for (unsigned p = 0; p < 4; ++p) v.memory[p * 65536 + at] = (colour >> p) & 1 ? bits : 0;
        vga_span_add(v.written_begin, v.written_end, at, 3 * 65536 + at + 1);
        ++v.changes;
    }
}

// Write string (AH 13h): CX characters from es:bp at row DH, column DL, in attribute BL; AL
// bit 0 moves the cursor behind the text. Characters only (AL bit 1 clear).
void write_string(Regs& r) {
    unsigned row = hi(r.dx), col = lo(r.dx);
    const uint32_t text = linear(r.es, r.bp);
    for (uint32_t i = 0; i < r.cx; ++i) {
        const uint8_t c = pc_peek(text + i);
        if (g_machine->vga.mode == 3) {
            if (row < 25 && col < 80) pc_poke16(kTextMemory + 2 * (row * 80 + col), static_cast<uint16_t>(c | (lo(r.bx) << 8)));
        } else if (g_machine->vga.mode == 0x12) {
            draw_cell_12h(c, lo(r.bx) & 15, row, col);
        }
        if (++col == 80) {
            col = 0;
            ++row;
        }
    }
    if (lo(r.ax) & 1) {
        pc_poke(kCursorPos, static_cast<uint8_t>(col));
        pc_poke(kCursorPos + 1, static_cast<uint8_t>(row));
    }
}

// VESA BIOS functions (AH = 4Fh). Only the VESA card answers them; on another card the call
// returns with AX unchanged, so AL is not 4Fh.
void vesa(Regs& r) {
    Vga& v = g_machine->vga;
    if (v.chip != SvgaChip::Vesa) return;
    switch (lo(r.ax)) {
        case kVesaModeInfo: {  // mode information into es:di
            uint8_t block[256] = {};
            block[0] = 0x9B;                            // mode attributes: supported, colour, graphics
            block[2] = v.vesa_window_writable ? 0x07 : 0x03;  // window A: exists, readable, (writable)
            block[4] = static_cast<uint8_t>(v.vesa_granularity_kb);
            block[6] = 64;                              // window size, KB
            block[8] = 0x00; block[9] = 0xA0;           // window A segment
            block[18] = 0x80; block[19] = 0x02;         // 640 wide
            block[20] = r.cx == kVesaMode640x400 ? 0x90 : 0xE0;    // 400 or 480 high
            block[21] = 0x01;
            block[25] = 8;                              // bits per pixel
            pc_write(linear(r.es, r.di), block, sizeof block);
            r.ax = 0x004F;
            break;
        }
        case kVesaSetMode:
            r.ax = vga_set_mode(v, r.ax, r.bx) ? 0x004F : 0x014F;
            break;
        case kVesaCurrentMode:
            r.bx = v.mode == 0xFF ? kVesaMode640x480 : v.mode;
            r.ax = 0x004F;
            break;
        case kVesaWindow:
            if (hi(r.bx) == 0) {  // set window position
                if (lo(r.bx) == 0) {
                    v.vesa_window = r.dx;
                    vga_update_window(v);
                }
            } else {
                r.dx = static_cast<uint16_t>(v.vesa_window);
            }
            r.ax = 0x004F;
            break;
        default:
            r.ax = 0x014F;
            break;
    }
}

// DAC blocks: AX 1012h writes CX entries from es:dx starting at BX, AX 1017h reads them.
void dac_block(Regs& r, bool write) {
    Vga& v = g_machine->vga;
    uint32_t table = linear(r.es, r.dx);
    for (uint32_t i = 0; i < uint32_t{r.cx} * 3; ++i) {
        uint32_t at = (uint32_t{r.bx} * 3 + i) % 768;
        if (write) v.dac[at] = pc_peek(table + i) & 0x3F, ++v.changes;
        else pc_poke(table + i, v.dac[at]);
    }
}

}  // namespace

uint8_t* pc_text_memory() { return g_machine->memory.data() + kTextMemory; }

// A card that follows the program becomes the chipset it drives as the program sets that
// chipset's 640x480x256 mode, so whichever chipset was picked, its bank switching works.
void follow_program_chip(const Regs& r) {
    const MachineOptions& o = g_machine->options;
    if (!o.svga_follows_program || !g_machine->host || !g_machine->host->chosen_chip) return;
    const uint8_t al = lo(r.ax) & 0x7F;
    const bool svga_mode_set = r.ax == kVesaSetModeCall || (hi(r.ax) == 0 && al != 0x03 && al != 0x12 && al != 0x13);
    if (!svga_mode_set) return;
    Vga& v = g_machine->vga;
    const SvgaChip chip = g_machine->host->chosen_chip(g_machine->host->context);
    if (chip == v.chip) return;
    v.chip = chip;
    vga_update_window(v);
}

void bios_int10(Regs& r) {
    follow_program_chip(r);
    switch (hi(r.ax)) {
        case kVideoSetMode:
            if (!vga_set_mode(g_machine->vga, r.ax, r.bx)) break;  // an unknown mode changes nothing
            pc_poke(kBiosVideoMode, g_machine->vga.mode);
            pc_poke16(kCursorPos, 0);
            if (g_machine->vga.mode == 3) clear_text_screen();
            break;
        case kVideoSetCursor: pc_poke(kCursorPos, lo(r.dx)); pc_poke(kCursorPos + 1, hi(r.dx)); break;
        case kVideoGetCursor: r.dx = pc_peek16(kCursorPos); r.cx = 0x0607; break;
        case kVideoTeletype: teletype(lo(r.ax), lo(r.bx)); break;
        case kVideoGetMode: r.ax = static_cast<uint16_t>(0x5000 | g_machine->vga.mode); set_hi(r.bx, 0); break;
        case kVideoDac:
            if (lo(r.ax) == kDacWriteBlock) dac_block(r, true);
            if (lo(r.ax) == kDacReadBlock) dac_block(r, false);
            break;
        case kVideoAlternate:
            if (lo(r.bx) == kVideoRefresh) {
                g_machine->vga.refresh_on = lo(r.ax) == kRefreshOn;
                ++g_machine->vga.changes;
                set_lo(r.ax, kVideoAlternate);  // the function is supported
            }
            break;
        case kVideoWriteString: write_string(r); break;
        case kVideoVesa: vesa(r); break;
        default: break;
    }
}

uint8_t pc_video_mode() { return g_machine->vga.mode; }
