// Real-mode memory: conventional memory, the adapter areas and the ROMs, one flat array. The
// video adapter's window will be routed to its device; until then it is plain memory.
#include <cstring>

#include "pc/state.h"

uint8_t* pc_ptr(uint16_t seg, uint16_t off, uint32_t length) {
    uint32_t a = linear(seg, off);
    if (a >= kConventionalTop || length > kConventionalTop - a) return nullptr;
    return g_machine->memory.data() + a;
}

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
    if (address < kConventionalTop && length <= kConventionalTop - address) {
        std::memcpy(g_machine->memory.data() + address, s, length);
        return;
    }
    for (uint32_t i = 0; i < length; ++i) pc_poke(address + i, s[i]);
}

uint8_t pc_peek(uint32_t address) {
    return address < kMemorySize ? g_machine->memory[address] : 0xFF;
}

void pc_poke(uint32_t address, uint8_t value) {
    // ROM areas ignore writes.
    if (address >= 0xC0000 || address >= kMemorySize) return;
    g_machine->memory[address] = value;
}

uint16_t pc_peek16(uint32_t address) {
    return static_cast<uint16_t>(pc_peek(address) | (pc_peek(address + 1) << 8));
}

void pc_poke16(uint32_t address, uint16_t value) {
    pc_poke(address, lo(value));
    pc_poke(address + 1, hi(value));
}
