// The 8237 DMA controller of the first four (8-bit) channels, with their page registers.
//
// Each channel has a current address and count, reloaded from the base values on
// auto-initialise, a mode byte and a mask bit. The 16-bit address and count registers are
// written low byte then high byte through a flip-flop that port 0Ch clears. The page register
// supplies address bits 16..23 and does not count: a transfer that runs past the end of a
// 64 KB page wraps to its start, as on the real controller.
#include <algorithm>
#include <cstring>
#include <vector>

#include "pc/dma8237.h"
#include "pc/state.h"

namespace {

void write_word_half(Dma& dma, uint16_t* base, uint16_t* current, uint8_t value) {
    uint16_t word = *base;
    if (!dma.flip_flop) word = static_cast<uint16_t>((word & 0xFF00) | value);
    else word = static_cast<uint16_t>((word & 0x00FF) | (value << 8));
    dma.flip_flop = !dma.flip_flop;
    *base = *current = word;
}

uint8_t read_word_half(Dma& dma, uint16_t word) {
    const uint8_t v = dma.flip_flop ? static_cast<uint8_t>(word >> 8) : static_cast<uint8_t>(word);
    dma.flip_flop = !dma.flip_flop;
    return v;
}

}  // namespace

bool dma_port_in(uint16_t port, uint8_t* value) {
    Dma& dma = g_machine->dma;
    if (port < kDmaStatus) {
        const unsigned ch = port >> 1;
        *value = read_word_half(dma, port & 1 ? dma.count[ch] : dma.address[ch]);
        return true;
    }
    if (port == kDmaStatus) {
        *value = dma.status;
        dma.status &= 0xF0;  // reading clears the terminal-count bits
        return true;
    }
    for (unsigned ch = 0; ch < 4; ++ch) {
        if (port == kDmaPagePort[ch]) {
            *value = dma.page[ch];
            return true;
        }
    }
    return false;
}

bool dma_port_out(uint16_t port, uint8_t value) {
    Dma& dma = g_machine->dma;
    if (port < kDmaStatus) {
        const unsigned ch = port >> 1;
        if (port & 1) write_word_half(dma, &dma.base_count[ch], &dma.count[ch], value);
        else write_word_half(dma, &dma.base_address[ch], &dma.address[ch], value);
        return true;
    }
    switch (port) {
        case kDmaCommand: return true;  // command register: the defaults are all this machine has
        case kDmaRequest: return true;  // software request: no device here transfers on request
        case kDmaSingleMask:
            if (value & 4) dma.mask |= static_cast<uint8_t>(1u << (value & 3));
            else dma.mask &= static_cast<uint8_t>(~(1u << (value & 3)));
            return true;
        case kDmaMode: dma.mode[value & 3] = value; return true;
        case kDmaClearFlipFlop: dma.flip_flop = false; return true;
        case kDmaMasterClear:  // master clear
            dma.flip_flop = false;
            dma.mask = 0x0F;
            dma.status = 0;
            return true;
        case kDmaClearMask: dma.mask = 0; return true;
        case kDmaAllMask: dma.mask = value & 0x0F; return true;
        default: break;
    }
    for (unsigned ch = 0; ch < 4; ++ch) {
        if (port == kDmaPagePort[ch]) {
            dma.page[ch] = value;
            return true;
        }
    }
    return false;
}

namespace {

// Moves up to n bytes through channel ch in the direction its mode names (1: into memory,
// 2: out of memory); `bytes` is the device's side. Bytes move in runs that stop at the terminal
// count and at the end of the 64 KB page, where the address wraps; each run behaves as that many
// single transfers would.
unsigned dma_transfer(unsigned ch, uint8_t* bytes, unsigned n, unsigned direction) {
    Dma& dma = g_machine->dma;
    if (ch >= 4) return 0;
    std::vector<uint8_t>& memory = g_machine->memory;
    unsigned done = 0;
    while (done < n) {
        if (dma.mask & (1u << ch)) break;
        if (((dma.mode[ch] >> 2) & 3) != direction) break;
        const bool down = dma.mode[ch] & 0x20;
        uint32_t run = std::min<uint32_t>(n - done, uint32_t{dma.count[ch]} + 1);
        if (down) run = 1;  // address decrement: one byte at a time (nothing here uses it)
        else run = std::min<uint32_t>(run, 0x10000u - dma.address[ch]);
        const uint32_t physical = (uint32_t{dma.page[ch]} << 16) | dma.address[ch];
        const uint32_t inside = physical < memory.size() ? std::min<uint32_t>(run, static_cast<uint32_t>(memory.size() - physical)) : 0;
        if (direction == 2) {
            if (inside) std::memcpy(bytes + done, memory.data() + physical, inside);
            if (inside < run) std::memset(bytes + done + inside, 0xFF, run - inside);  // no memory there: an open bus
        } else if (inside) {
            std::memcpy(memory.data() + physical, bytes + done, inside);
        }
        done += run;
        dma.address[ch] = static_cast<uint16_t>(down ? dma.address[ch] - 1 : dma.address[ch] + run);
        if (run == uint32_t{dma.count[ch]} + 1) {
            // Terminal count: the channel reloads on auto-initialise, otherwise it masks itself.
            dma.count[ch] = 0xFFFF;
            dma.status |= static_cast<uint8_t>(1u << ch);
            if (dma.mode[ch] & 0x10) {
                dma.address[ch] = dma.base_address[ch];
                dma.count[ch] = dma.base_count[ch];
            } else {
                dma.mask |= static_cast<uint8_t>(1u << ch);
            }
        } else {
            dma.count[ch] = static_cast<uint16_t>(dma.count[ch] - run);
        }
    }
    return done;
}

}  // namespace

unsigned dma_read_memory(unsigned ch, uint8_t* dst, unsigned n) { return dma_transfer(ch, dst, n, 2); }

unsigned dma_write_memory(unsigned ch, const uint8_t* src, unsigned n) {
    return dma_transfer(ch, const_cast<uint8_t*>(src), n, 1);
}
