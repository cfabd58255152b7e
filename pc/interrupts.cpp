// Hardware interrupts: the two 8259 interrupt controllers (mask, in-service, end of
// interrupt), the processor's interrupt flag, and handlers of the program's own that the
// interrupt vector table points at.
//
// A program handler is a native function; DOS's set-vector call stores the far address the
// machine gave it, and an interrupt whose vector holds such an address calls the function.
// Interrupts are delivered between the program's own steps (its port accesses and waits),
// never while a handler runs, so a handler and the main line never run at the same time.
#include "pc/pic.h"
#include "pc/state.h"

namespace {

constexpr uint16_t kCascadeBit = 1u << 2;  // the slave's output reaches the master on its IRQ 2

// The master's input a line comes through: its own for IRQ 0-7, the cascade for IRQ 8-15.
unsigned master_input(unsigned irq) { return irq < 8 ? irq : 2; }

// Both controllers run fully nested: a line waits while a line of the same or higher priority
// on its controller is in service (IRQ 0 is the highest on each; the slave's lines all rank at
// the master's IRQ 2), so a handler that does not end its interrupt at each controller it came
// through holds off its own line and every line below it.
bool held_by_in_service(unsigned irq) {
    const Pic& pic = g_machine->pic;
    const uint16_t master_at_or_above = static_cast<uint16_t>((2u << master_input(irq)) - 1);
    if (pic.in_service & master_at_or_above) return true;
    if (irq < 8) return false;
    const uint16_t slave_at_or_above = static_cast<uint16_t>(((2u << irq) - 1) & 0xFF00);
    return (pic.in_service & slave_at_or_above) != 0;
}

bool deliverable(unsigned irq) {
    const Pic& pic = g_machine->pic;
    if (!pic.interrupts_enabled || g_machine->in_handler) return false;
    const uint16_t bit = static_cast<uint16_t>(1u << irq);
    if (!(pic.request & bit) || (pic.mask & bit)) return false;
    if (irq >= 8 && (pic.mask & kCascadeBit)) return false;
    return !held_by_in_service(irq);
}

void deliver(unsigned irq) {
    Pic& pic = g_machine->pic;
    const uint16_t bit = static_cast<uint16_t>(1u << irq);
    // A slave's line is in service at both controllers: at the slave on its own bit and at the
    // master on the cascade's; each needs its own end of interrupt.
    const uint16_t serving = static_cast<uint16_t>(irq < 8 ? bit : bit | kCascadeBit);
    pic.request &= static_cast<uint16_t>(~bit);
    pic.in_service |= serving;
    const uint8_t vector = static_cast<uint8_t>(irq < 8 ? 8 + irq : 0x70 + irq - 8);
    const uint16_t off = pc_peek16(vector * 4u), seg = pc_peek16(vector * 4u + 2);
    if (seg == kNativeSegment && off < g_machine->native_handlers.size()) {
        g_machine->in_handler = true;
        g_machine->native_handlers[off]();
        g_machine->in_handler = false;
    } else {
        // The BIOS's own handler: it acknowledges the interrupt, at both controllers for a
        // slave's line, and returns.
        pic.in_service &= static_cast<uint16_t>(~serving);
    }
}

// Lines in the order of their priority: the master's IRQ 0 and 1, the slave's lines through
// the master's IRQ 2, then the master's IRQ 3 to 7.
constexpr uint8_t kPriorityOrder[16] = {0, 1, 2, 8, 9, 10, 11, 12, 13, 14, 15, 3, 4, 5, 6, 7};

}  // namespace

void pic_service() {
    // A request raised while a handler ran is delivered once it has returned.
    for (unsigned round = 0; round < 16; ++round) {
        bool any = false;
        for (unsigned irq : kPriorityOrder) {
            if (deliverable(irq)) {
                deliver(irq);
                any = true;
            }
        }
        if (!any) break;
    }
}

void pc_raise_irq(unsigned irq) {
    if (irq >= 16) return;
    g_machine->pic.request |= static_cast<uint16_t>(1u << irq);
    pic_service();
}

uint32_t pc_native_vector(void (*handler)()) {
    auto& list = g_machine->native_handlers;
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i] == handler) return (uint32_t{kNativeSegment} << 16) | static_cast<uint32_t>(i);
    }
    list.push_back(handler);
    return (uint32_t{kNativeSegment} << 16) | static_cast<uint32_t>(list.size() - 1);
}

void pc_disable_interrupts() { g_machine->pic.interrupts_enabled = false; }

void pc_enable_interrupts() {
    g_machine->pic.interrupts_enabled = true;
    pic_service();
}

bool pic_port_in(uint16_t port, uint8_t* value) {
    const Pic& pic = g_machine->pic;
    if (port == kPic1Data) *value = static_cast<uint8_t>(pic.mask);
    else if (port == kPic2Data) *value = static_cast<uint8_t>(pic.mask >> 8);
    else if (port == kPic1Command) *value = static_cast<uint8_t>(pic.in_service);
    else if (port == kPic2Command) *value = static_cast<uint8_t>(pic.in_service >> 8);
    else return false;
    return true;
}

bool pic_port_out(uint16_t port, uint8_t value) {
    Pic& pic = g_machine->pic;
    auto end_of_interrupt = [&](unsigned first) {
        // A non-specific end of interrupt ends the highest-priority line in service.
        for (unsigned irq = first; irq < first + 8; ++irq) {
            const uint16_t bit = static_cast<uint16_t>(1u << irq);
            if (pic.in_service & bit) {
                pic.in_service &= static_cast<uint16_t>(~bit);
                break;
            }
        }
    };
    if (port == kPic1Data) pic.mask = static_cast<uint16_t>((pic.mask & 0xFF00) | value);
    else if (port == kPic2Data) pic.mask = static_cast<uint16_t>((pic.mask & 0x00FF) | (value << 8));
    else if (port == kPic1Command && value == kPicEndOfInterrupt) end_of_interrupt(0);
    else if (port == kPic2Command && value == kPicEndOfInterrupt) end_of_interrupt(8);
    else if (port != kPic1Command && port != kPic2Command) return false;
    pic_service();
    return true;
}
