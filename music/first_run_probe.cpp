/*
 * Decides whether a card is there by making it respond. For the UltraSound it writes card memory
 * and reads it back at each base port. For the Sound Blaster it wants a DSP that answers its reset
 * and then an interrupt on one of four lines, whose vectors are borrowed and put back for each
 * port tried. The handlers report through recorded_irq and use probe_port, so both are set before
 * the interrupt is raised.
 */
#include "music/first_run_probe.h"

#include "music/card.h"
#include "pc/gf1.h"
#include "pc/machine.h"
#include "pc/pic.h"
#include "pc/sb_dsp.h"
#include "startup/dos_calls.h"

namespace {

// The IRQ test of the first-run Sound Blaster probe: one small handler on each of IRQ 2, 3, 5
// and 7 records its line.
uint16_t probe_port = 0;
int recorded_irq = -1;

template <int Irq>
void record_irq() {
    recorded_irq = Irq;
    pc_in(static_cast<uint16_t>(probe_port + kSbReadStatus));
    pc_out(kPic1Command, kPicEndOfInterrupt);
}

bool dsp_present(uint16_t p) {
    pc_out(static_cast<uint16_t>(p + kSbReset), 1);
    // The reads serve as a delay: the DSP needs its reset line held for a few microseconds.
    for (int i = 0; i < 4; ++i) pc_in(static_cast<uint16_t>(p + kSbReset));
    pc_out(static_cast<uint16_t>(p + kSbReset), 0);
    for (int i = 0; i < 100; ++i) {
        if ((pc_in(static_cast<uint16_t>(p + kSbReadStatus)) & kSbStatusBit) && pc_in(static_cast<uint16_t>(p + kSbReadData)) == kSbResetAnswer)
            return true;
    }
    return false;
}

}  // namespace

void first_run_probe_reset() {
    probe_port = 0;
    recorded_irq = -1;
}

bool first_run_gus_probe() {
    bool found = false;
    for (uint16_t p = 0x210; p <= 0x280; p += 0x10) {  // base ports: jumper settings, unnamed
        gus_write8(p, kGf1Reset, 0);
        gus_short_delay();
        gus_short_delay();
        gus_write8(p, kGf1Reset, kGf1Running);
        gus_poke(p, 0, 0xAA);
        // A second value at another address, so that a bus merely holding the last byte written
        // does not read back as AAh.
        gus_poke(p, 0x100, 0x55);
        const uint8_t back = gus_peek(p, 0);
        gus_write8(p, kGf1Reset, 0);  // the card is left in reset
        if (back == 0xAA && p != 0x280) found = true;  // 280h is probed, its answer not taken
    }
    return found;
}

bool first_run_sb_probe() {
    for (uint16_t p = 0x210; p <= 0x260; p += 0x10) {  // base ports: jumper settings, unnamed
        if (!dsp_present(p)) continue;
        probe_port = p;
        recorded_irq = -1;
        static const uint8_t kVectors[4] = {0x0A, 0x0B, 0x0D, 0x0F};
        void (*const handlers[4])() = {record_irq<2>, record_irq<3>, record_irq<5>, record_irq<7>};
        pc_disable_interrupts();
        const uint8_t old_mask = pc_in(kPic1Data);
        pc_out(kPic1Data, 0xFF);
        uint32_t saved[4];
        for (int i = 0; i < 4; ++i) {
            saved[i] = dos_get_vector(kVectors[i]);
            dos_set_vector(kVectors[i], pc_native_vector(handlers[i]));
        }
        // 53h has bits 2, 3, 5 and 7 clear, which opens those lines and leaves the others as they
        // were.
        pc_out(kPic1Data, old_mask & 0x53);
        pc_enable_interrupts();
        while (pc_in(static_cast<uint16_t>(p + kSbWrite)) & kSbStatusBit) {
        }
        pc_out(static_cast<uint16_t>(p + kSbWrite), kDspRaiseIrq);
        for (unsigned i = 0; i < 65536 && recorded_irq < 0; ++i) {
        }
        pc_disable_interrupts();
        pc_out(kPic1Data, old_mask);
        for (int i = 0; i < 4; ++i) dos_set_vector(kVectors[i], saved[i]);
        pc_enable_interrupts();
        if (recorded_irq >= 0) return true;
    }
    return false;
}
