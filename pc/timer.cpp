// The programmable interval timer's channel 0 and the system timer interrupt.
//
// Channel 0 counts the 1,193,182 Hz input down from its divisor (0 meaning 65,536) and raises
// IRQ 0 each time it passes zero. While interrupt 08h is the BIOS's own handler, the BIOS
// counts those interrupts into the tick count at 40:6Ch (and DOS's time of day follows it);
// the machine works that count out from its clock rather than delivering 18.2 interrupts a
// second. Once the program has put a handler of its own on interrupt 08h, that handler gets
// every interrupt at the programmed rate and the BIOS count stands still until the vector
// is the BIOS's again.
#include "pc/pit.h"
#include "pc/state.h"

namespace {

constexpr uint64_t kPitHz = kPitClockHz;

bool program_owns_timer() { return pc_peek16(0x08 * 4 + 2) == kNativeSegment; }

uint64_t divisor_of(uint16_t d) { return d ? d : 65536; }

}  // namespace

bool timer_port_out(uint16_t port, uint8_t value) {
    Pit& pit = g_machine->pit;
    if (port == kPitControl) {
        const unsigned channel = value >> 6;
        if (channel == 3) return true;  // read-back: nothing here reads the counters
        pit.access[channel] = (value >> 4) & 3;
        pit.low_next[channel] = true;
        return true;
    }
    if (port < kPitChannel0 || port > kPitChannel2) return false;
    const unsigned channel = port - kPitChannel0;
    uint16_t& latch = pit.written[channel];
    switch (pit.access[channel]) {
        case 1: latch = value; break;                                               // low byte only
        case 2: latch = static_cast<uint16_t>(value << 8); break;                   // high byte only
        default:                                                                    // low, then high
            if (pit.low_next[channel]) latch = static_cast<uint16_t>((latch & 0xFF00) | value);
            else latch = static_cast<uint16_t>((latch & 0x00FF) | (value << 8));
            pit.low_next[channel] = !pit.low_next[channel];
            if (!pit.low_next[channel]) return true;  // the count loads with its high byte
            break;
    }
    if (channel == 0) {
        pit.divisor = latch;
        pit.phase = 0;
    }
    return true;
}

void timer_advance(uint64_t microseconds) {
    Pit& pit = g_machine->pit;
    if (!program_owns_timer()) return;
    g_machine->bios_frozen_us += microseconds;
    // Interrupts due: PIT input cycles elapsed over the divisor, in units of 1/1,000,000 cycle.
    pit.phase += microseconds * kPitHz;
    const uint64_t per_interrupt = divisor_of(pit.divisor) * 1000000;
    while (pit.phase >= per_interrupt) {
        pit.phase -= per_interrupt;
        pc_raise_irq(0);
        if (!program_owns_timer()) break;  // the handler gave the timer back
    }
}
