// The video BIOS (interrupt 10h), as far as the text screen goes: mode set, cursor and the
// teletype output that DOS's console writes through.
#include <cstring>

#include "pc/state.h"

namespace {

constexpr uint32_t kTextMemory = 0xB8000;
constexpr uint32_t kCursorPos = 0x450;  // BIOS data area: page 0 cursor, column then row

void clear_text_screen() {
    for (uint32_t i = 0; i < 80 * 25; ++i) pc_poke16(kTextMemory + 2 * i, 0x0720);
}

void teletype(uint8_t c, uint8_t attribute) {
    unsigned col = pc_peek(kCursorPos), row = pc_peek(kCursorPos + 1);
    switch (c) {
        case '\r': col = 0; break;
        case '\n': ++row; break;
        case 8: if (col > 0) --col; break;
        case 7: break;
        default:
            if (g_machine->video_mode == 3) {
                pc_poke(kTextMemory + 2 * (row * 80 + col), c);
                (void)attribute;
            }
            if (++col == 80) {
                col = 0;
                ++row;
            }
            break;
    }
    if (row == 25) {
        if (g_machine->video_mode == 3) {
            for (uint32_t i = 0; i < 80 * 24; ++i)
                pc_poke16(kTextMemory + 2 * i, pc_peek16(kTextMemory + 2 * (i + 80)));
            for (uint32_t i = 0; i < 80; ++i) pc_poke16(kTextMemory + 2 * (24 * 80 + i), 0x0720);
        }
        row = 24;
    }
    pc_poke(kCursorPos, static_cast<uint8_t>(col));
    pc_poke(kCursorPos + 1, static_cast<uint8_t>(row));
}

}  // namespace

void bios_int10(Regs& r) {
    switch (hi(r.ax)) {
        case 0x00:
            g_machine->video_mode = lo(r.ax) & 0x7F;
            pc_poke(0x449, g_machine->video_mode);
            pc_poke16(kCursorPos, 0);
            if (g_machine->video_mode == 3) clear_text_screen();
            break;
        case 0x02: pc_poke(kCursorPos, lo(r.dx)); pc_poke(kCursorPos + 1, hi(r.dx)); break;
        case 0x03: r.dx = pc_peek16(kCursorPos); r.cx = 0x0607; break;
        case 0x0E: teletype(lo(r.ax), lo(r.bx)); break;
        case 0x0F: r.ax = static_cast<uint16_t>(0x5000 | g_machine->video_mode); set_hi(r.bx, 0); break;
        default: break;
    }
}

uint8_t pc_video_mode() { return g_machine->video_mode; }
