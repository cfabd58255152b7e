/*
 * Port-level helpers for the sound hardware: hooking an interrupt line, talking to the Sound
 * Blaster's DSP, programming a DMA channel and reaching the UltraSound's registers and memory.
 * Callers pass the base port with each call, and the hook's saved state lives in the caller's
 * IrqHook. The order of port accesses matters throughout, since several ports take their meaning
 * from the write before.
 */
#include "music/card.h"

#include "pc/dma8237.h"
#include "pc/gf1.h"
#include "pc/machine.h"
#include "pc/pic.h"
#include "pc/sb_dsp.h"
#include "startup/dos_calls.h"

PlayerCard card;

void install_irq_handler(IrqHook& hook, uint8_t irq, void (*handler)()) {
    hook.irq = irq;
    // The two controllers use separate vector ranges: IRQ 5 gives vector 13, IRQ 10 gives 72h.
    const uint8_t vector = static_cast<uint8_t>(irq < 8 ? irq + 8 : 0x70 + irq - 8);
    const uint16_t mask_port = irq < 8 ? kPic1Data : kPic2Data;
    pc_disable_interrupts();
    hook.old_vector = dos_get_vector(vector);
    dos_set_vector(vector, pc_native_vector(handler));
    hook.old_mask = pc_in(mask_port);
    // A clear bit enables the line; IRQ 10 is bit 2 of the second controller's mask.
    pc_out(mask_port, static_cast<uint8_t>(hook.old_mask & ~(1u << (irq & 7))));
    hook.installed = true;
    pc_enable_interrupts();
}

// Does nothing unless the hook is installed, so a second call is harmless. The whole mask byte
// goes back, so hooks on one controller should be removed in reverse order of installing.
void remove_irq_handler(IrqHook& hook) {
    if (!hook.installed) return;
    const uint8_t irq = hook.irq;
    const uint8_t vector = static_cast<uint8_t>(irq < 8 ? irq + 8 : 0x70 + irq - 8);
    pc_disable_interrupts();
    pc_out(irq < 8 ? kPic1Data : kPic2Data, hook.old_mask);
    dos_set_vector(vector, hook.old_vector);
    hook.installed = false;
    pc_enable_interrupts();
}

void dsp_write(uint16_t port, uint8_t value) {
    for (unsigned polls = 0; polls < 65535; ++polls) {
        // A set bit here means the DSP is still busy; in dsp_read() the same bit means a byte is
        // ready.
        if (!(pc_in(static_cast<uint16_t>(port + kSbWrite)) & kSbStatusBit)) {
            pc_out(static_cast<uint16_t>(port + kSbWrite), value);
            return;
        }
    }
}

uint8_t dsp_read(uint16_t port) {
    for (unsigned polls = 0; polls < 65535; ++polls) {
        if (pc_in(static_cast<uint16_t>(port + kSbReadStatus)) & kSbStatusBit) return pc_in(static_cast<uint16_t>(port + kSbReadData));
    }
    // A caller cannot tell this from a real 0 byte.
    return 0;
}

void dsp_reset(uint16_t port) {
    // The original delay is a count of a byte from 255 down to 0; the machine's DSP needs no
    // time to see the reset line high, so nothing stands in for it.
    pc_out(static_cast<uint16_t>(port + kSbReset), 1);
    pc_out(static_cast<uint16_t>(port + kSbReset), 0);
}

// The channel goes into the low two bits of `mode`, which must be clear. Address 2A400h is sent as
// 00h, A4h and page 02h; the page does not count up, so a transfer must stay within one 64K page.
void program_dma(uint8_t d, uint32_t address, uint16_t count, uint8_t mode) {
    d &= 3;
    pc_out(kDmaSingleMask, static_cast<uint8_t>(d + kDmaMaskBit));
    // Makes the next address byte count as the low one, whatever was written before.
    pc_out(kDmaClearFlipFlop, 0);
    pc_out(kDmaMode, static_cast<uint8_t>(mode + d));
    pc_out(dma_address_port(d), static_cast<uint8_t>(address));
    pc_out(dma_address_port(d), static_cast<uint8_t>(address >> 8));
    pc_out(dma_count_port(d), static_cast<uint8_t>(count));
    pc_out(dma_count_port(d), static_cast<uint8_t>(count >> 8));
    pc_out(kDmaPagePort[d], static_cast<uint8_t>(address >> 16));
    pc_out(kDmaSingleMask, d);
}

void gus_short_delay() {
    for (int i = 0; i < 7; ++i) pc_in(kGf1DelayPort);
}

// The register select holds until the next one, so nothing may select another register between
// these two writes.
void gus_write8(uint16_t port, uint8_t reg, uint8_t value) {
    pc_out(static_cast<uint16_t>(port + kGf1RegisterSelect), reg);
    pc_out(static_cast<uint16_t>(port + kGf1DataHigh), value);
}

void gus_write16(uint16_t port, uint8_t reg, uint16_t value) {
    pc_out(static_cast<uint16_t>(port + kGf1RegisterSelect), reg);
    pc_outw(static_cast<uint16_t>(port + kGf1DataLow), value);
}

uint8_t gus_read(uint16_t port, uint8_t reg) {
    pc_out(static_cast<uint16_t>(port + kGf1RegisterSelect), reg);
    return pc_in(static_cast<uint16_t>(port + kGf1DataHigh));
}

namespace {
// Splits the address over two registers: 12345h is written as 2345h and 01h.
void gus_address(uint16_t port, uint32_t address) {
    gus_write16(port, kGf1DramAddressLow, static_cast<uint16_t>(address));
    gus_write8(port, kGf1DramAddressHigh, static_cast<uint8_t>(address >> 16));
}
}  // namespace

void gus_poke(uint16_t port, uint32_t address, uint8_t value) {
    gus_address(port, address);
    pc_out(static_cast<uint16_t>(port + kGf1DramData), value);
}

uint8_t gus_peek(uint16_t port, uint32_t address) {
    gus_address(port, address);
    return pc_in(static_cast<uint16_t>(port + kGf1DramData));
}
