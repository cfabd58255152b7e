// Real-mode memory: conventional memory, the ROMs and the text screen in one flat array; the
// graphics window at A000h belongs to the video card.
#include <cstring>

#include "pc/state.h"

namespace {
bool in_window(uint32_t address) { return address >= 0xA0000 && address < 0xB0000; }
}  // namespace

// The bounds test subtracts instead of adding, so a huge length cannot wrap round and pass. The
// caller gets null when the start or any of the run lies at or above kConventionalTop.
uint8_t* pc_ptr(uint16_t seg, uint16_t off, uint32_t length) {
    uint32_t a = linear(seg, off);
    if (a >= kConventionalTop || length > kConventionalTop - a) return nullptr;
    return g_machine->memory.data() + a;
}

// Splits the address so the offset is 0 to 15: array position 12345h becomes 1234:0005. p must
// point into the machine's memory array, below 1 MB, or the segment loses its top bits.
void pc_far(const void* p, uint16_t* seg, uint16_t* off) {
    auto a = static_cast<uint32_t>(static_cast<const uint8_t*>(p) - g_machine->memory.data());
    *seg = static_cast<uint16_t>(a >> 4);
    *off = static_cast<uint16_t>(a & 15);
}

void pc_read(uint32_t address, void* dst, uint32_t length) {
    auto* d = static_cast<uint8_t*>(dst);
    for (uint32_t i = 0; i < length; ++i) d[i] = pc_peek(address + i);
}

void pc_write(uint32_t address, const void* src, uint32_t length) {
    auto* s = static_cast<const uint8_t*>(src);
    if (address < kConventionalTop && length <= kConventionalTop - address) {  // plain memory
        std::memcpy(g_machine->memory.data() + address, s, length);
        return;
    }
    // Only a run wholly inside the window goes as a block. One that crosses an edge falls to the
    // byte loop, where pc_poke routes each byte by its own address.
    if (in_window(address) && address + uint64_t{length} <= 0xB0000) {
        vga_window_write_block(g_machine->vga, static_cast<uint16_t>(address - 0xA0000), s, length);
        return;
    }
    for (uint32_t i = 0; i < length; ++i) pc_poke(address + i, s[i]);
}

uint8_t pc_peek(uint32_t address) {
    if (in_window(address)) return vga_window_read(g_machine->vga, static_cast<uint16_t>(address - 0xA0000));
    return address < kMemorySize ? g_machine->memory[address] : 0xFF;
}

void pc_poke(uint32_t address, uint8_t value) {
    if (in_window(address)) {
        vga_window_write(g_machine->vga, static_cast<uint16_t>(address - 0xA0000), value);
        return;
    }
    // ROM areas ignore writes.
    if (address >= 0xC0000 || address >= kMemorySize) return;
    if (address >= 0xB8000) ++g_machine->vga.changes;  // the text screen
    g_machine->memory[address] = value;
}

// Low byte first, each routed separately, so a word at 9FFFFh takes its high byte from the video
// window.
uint16_t pc_peek16(uint32_t address) {
    return static_cast<uint16_t>(pc_peek(address) | (pc_peek(address + 1) << 8));
}

void pc_poke16(uint32_t address, uint16_t value) {
    pc_poke(address, lo(value));
    pc_poke(address + 1, hi(value));
}

uint8_t* pc_window(uint16_t offset, uint32_t length) {
    Vga& v = g_machine->vga;
    if (v.mode != 0xFF && v.mode != 0x13) return nullptr;
    if (offset + uint64_t{length} > 0x10000) return nullptr;
    // Mode 13h ignores the bank base and sees the first 64 KB.
    const uint32_t base = v.mode == 0x13 ? 0 : v.window_base;
    if (base + offset + uint64_t{length} > kVideoMemory) return nullptr;
    // Writes through the returned pointer bypass pc_poke, so the range is noted as lent for
    // shown_screen_update to compare.
    vga_span_add(v.lent_begin, v.lent_end, base + offset, base + offset + length);
    return v.memory + base + offset;
}
