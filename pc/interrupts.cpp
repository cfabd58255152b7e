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


bool deliverable(unsigned irq) {
    const Pic& pic = g_machine->pic;
    if (!pic.interrupts_enabled || g_machine->in_handler) return false;
    const uint16_t bit = static_cast<uint16_t>(1u << irq);
    if (!(pic.request & bit) || (pic.mask & bit) || (pic.in_service & bit)) return false;
    if (irq >= 8 && (pic.mask & 0x04)) return false;  // the slave reaches the master through IRQ 2
    return true;
}

void deliver(unsigned irq) {
    Pic& pic = g_machine->pic;
    const uint16_t bit = static_cast<uint16_t>(1u << irq);
    pic.request &= static_cast<uint16_t>(~bit);
    pic.in_service |= bit;
    const uint8_t vector = static_cast<uint8_t>(irq < 8 ? 8 + irq : 0x70 + irq - 8);
    const uint16_t off = pc_peek16(vector * 4u), seg = pc_peek16(vector * 4u + 2);
    if (seg == kNativeSegment && off < g_machine->native_handlers.size()) {
        g_machine->in_handler = true;
        g_machine->native_handlers[off]();
        g_machine->in_handler = false;
    } else {
        // The BIOS's own handler: it acknowledges the interrupt and returns.
        pic.in_service &= static_cast<uint16_t>(~bit);
    }
}

}  // namespace

void pic_service() {
    // A request raised while a handler ran is delivered once it has returned.
    for (unsigned round = 0; round < 16; ++round) {
        bool any = false;
        for (unsigned irq = 0; irq < 16; ++irq) {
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
