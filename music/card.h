// The player's sound card: what detection found, and the small register and interrupt helpers
// both output drivers and detection share.
#pragma once

#include <cstdint>

enum : uint8_t { kCardNone = 0, kCardGus = 1, kCardBlaster = 2 };

struct PlayerCard {
    uint8_t type = kCardNone;
    uint16_t gus_port = 0;
    uint16_t sb_port = 0;
    uint8_t sb_irq = 0;
    uint8_t sb_dma = 0;
};
extern PlayerCard card;


// A handler on IRQ n: the old vector and the old mask byte of its interrupt controller are
// saved, and the line is unmasked, with interrupts disabled around it. Removing restores both.
struct IrqHook {
    uint8_t irq = 0;
    uint32_t old_vector = 0;
    uint8_t old_mask = 0;
    bool installed = false;
};
void install_irq_handler(IrqHook& hook, uint8_t irq, void (*handler)());
void remove_irq_handler(IrqHook& hook);

// Programs 8237 channel d (0..3) for a single transfer of count + 1 bytes at the physical
// address: mask, clear the flip-flop, mode, address, count, page, unmask.
void program_dma(uint8_t d, uint32_t address, uint16_t count, uint8_t mode);

// DSP write and read, each bounded at 65,535 polls: a write that times out drops its byte, a
// read that times out gives 0.
void dsp_write(uint16_t port, uint8_t value);
uint8_t dsp_read(uint16_t port);
// DSP reset: 1 to P+6, a count of 255 down to 0 as the delay, then 0.
void dsp_reset(uint16_t port);

// The Gravis UltraSound's registers at base port P: the register number goes to P+103h (a
// voice register after the voice number went to P+102h), an 8-bit value to P+105h, a 16-bit
// one to P+104h; reading takes the number (voice registers + 80h) and then P+105h. Card memory
// is reached through registers 43h and 44h and the data port P+107h.
void gus_short_delay();  // seven reads of port 300h
void gus_write8(uint16_t port, uint8_t reg, uint8_t value);
void gus_write16(uint16_t port, uint8_t reg, uint16_t value);
uint8_t gus_read(uint16_t port, uint8_t reg);
void gus_poke(uint16_t port, uint32_t address, uint8_t value);
uint8_t gus_peek(uint16_t port, uint32_t address);
