#include <cstring>
#include <memory>

#include "pc/state.h"

Machine* g_machine = nullptr;

namespace {
std::unique_ptr<Machine> g_owned;

// The BIOS data area's equipment word, screen columns and time, and the ROM's model byte:
// enough for a program that looks at them to find an ordinary AT with a colour screen.
void init_bios_data(Machine& m) {
    m.memory[0x410] = 0x21;  // equipment: 80x25 colour, one drive
    m.memory[0x44A] = 80;    // screen columns
    m.memory[0x449] = 3;     // video mode
    m.memory[0xFFFFE] = 0xFC;  // model: AT
}
}  // namespace

void pc_init(const MachineOptions& options) {
    g_owned = std::make_unique<Machine>();
    g_machine = g_owned.get();
    g_machine->options = options;
    g_machine->memory.assign(kMemorySize, 0);
    init_bios_data(*g_machine);
}

void pc_shutdown() {
    if (!g_machine) return;
    dos_close_all();
    g_owned.reset();
    g_machine = nullptr;
}

const MachineOptions& pc_options() { return g_machine->options; }

void pc_int(uint8_t n, Regs& r) {
    switch (n) {
        case 0x10: bios_int10(r); break;
        case 0x21: dos_int21(r); break;
        case 0x2F: dos_int2f(r); break;
        default: break;  // a vector nobody serves: an IRET
    }
}

void pc_call_far(uint32_t seg_off, Regs& r) {
    if (seg_off == kXmsEntry && g_machine->options.xms_present) {
        xms_call(r);
        return;
    }
    // Nothing lives at that address: the call returns with the registers untouched, as a far
    // call into a RETF would.
}

uint8_t pc_in(uint16_t) { return 0xFF; }
void pc_out(uint16_t, uint8_t) {}
void pc_outw(uint16_t port, uint16_t value) {
    pc_out(port, lo(value));
    pc_out(static_cast<uint16_t>(port + 1), hi(value));
}

uint64_t pc_time_us() { return g_machine->time_us; }
void pc_advance(uint64_t microseconds) { g_machine->time_us += microseconds; }

const std::string& pc_console_text() { return g_machine->console; }
