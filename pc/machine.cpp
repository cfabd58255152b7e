#include <cstring>
#include <memory>

#include "pc/bios_data.h"
#include "pc/pit.h"
#include "pc/services.h"
#include "pc/state.h"
#include "pc/vga_ports.h"

Machine* g_machine = nullptr;

void update_bios_ticks();

namespace {
std::unique_ptr<Machine> g_owned;

// The BIOS data area's equipment word, screen columns and time, and the ROM's model byte:
// enough for a program that looks at them to find an ordinary AT with a colour screen.
void init_bios_data(Machine& m) {
    m.memory[kBiosEquipment] = 0x21;  // equipment: 80x25 colour, one drive
    m.memory[kBiosScreenColumns] = 80;    // screen columns
    m.memory[kBiosVideoMode] = 3;     // video mode
    m.memory[0xFFFFE] = 0xFC;  // model: AT
    // The video BIOS ROM: its signature, and the marks some chipsets' ROMs carry.
    m.memory[kVideoBios] = 0x55;
    m.memory[kVideoBios + 1] = 0xAA;
    const SvgaCard& card = svga_card(m.options.svga);
    for (uint32_t i = 0; card.rom_mark && card.rom_mark[i]; ++i)
        m.memory[kVideoBios + card.rom_mark_at + i] = static_cast<uint8_t>(card.rom_mark[i]);
}
}  // namespace

void pc_init(const MachineOptions& options) {
    g_owned = std::make_unique<Machine>();
    g_machine = g_owned.get();
    g_machine->options = options;
    g_machine->memory.assign(kMemorySize, 0);
    init_bios_data(*g_machine);  // after the options, which name the chipset
    vga_reset(g_machine->vga, options.svga, options.vesa_granularity_kb);
    g_machine->vga.vesa_window_writable = options.vesa_window_writable;
    sound_reset();
    update_bios_ticks();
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
        case kIntVideo: bios_int10(r); break;
        case kIntKeyboard: bios_int16(r); break;
        case kIntDos: dos_int21(r); break;
        case kIntMultiplex: dos_int2f(r); break;
        case kIntMouse: bios_int33(r); break;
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

namespace {
// Vertical retrace: 60 frames a second in the 640x480 modes, 70 in the others, with the
// retrace taking the first 600 microseconds of a frame. A program that polls the status
// register is waiting: outside the retrace a read moves the clock on to its start, inside it
// to its end, so a wait for the next retrace costs what it would on the real display.
constexpr uint64_t kRetraceLength = 600;

uint64_t frame_length() {
    const uint8_t mode = g_machine->vga.mode;
    return mode == 0xFF || mode == 0x12 ? 16683 : 14268;
}

uint8_t input_status() {
    const uint64_t frame = frame_length();
    const uint64_t phase = g_machine->time_us % frame;
    if (phase < kRetraceLength) {
        machine_wait(kRetraceLength - phase);
        return 0x09;  // retrace (bit 3) and display disabled (bit 0)
    }
    machine_wait(frame - phase);
    return 0x00;
}

uint8_t port_in(uint16_t port) {
    if (port == kVgaInputStatus || port == kVgaMonoInputStatus) return input_status();
    uint8_t value;
    if (vga_in(g_machine->vga, port, &value)) return value;
    if (pic_port_in(port, &value) || dma_port_in(port, &value) || sound_port_in(port, &value)) return value;
    return 0xFF;
}

void port_out(uint16_t port, uint8_t value) {
    if (vga_out(g_machine->vga, port, value)) return;
    if (pic_port_out(port, value) || dma_port_out(port, value) || timer_port_out(port, value)) return;
    sound_port_out(port, value);
}

void log_access(PortAccess::Kind kind, uint16_t port, uint16_t value) {
    if (g_machine->port_trace) g_machine->port_log.push_back(PortAccess{kind, port, value});
}

}  // namespace

uint8_t pc_in(uint16_t port) {
    const uint8_t value = port_in(port);
    log_access(PortAccess::In, port, value);
    return value;
}

void pc_out(uint16_t port, uint8_t value) {
    log_access(PortAccess::Out, port, value);
    port_out(port, value);
}

// A 16-bit OUT writes the low byte to the port and the high byte to the next one.
void pc_outw(uint16_t port, uint16_t value) {
    log_access(PortAccess::OutWord, port, value);
    port_out(port, lo(value));
    port_out(static_cast<uint16_t>(port + 1), hi(value));
}

uint16_t pc_inw(uint16_t port) {
    const uint8_t low = port_in(port);
    const uint16_t value = static_cast<uint16_t>(low | (port_in(static_cast<uint16_t>(port + 1)) << 8));
    log_access(PortAccess::InWord, port, value);
    return value;
}

void pc_port_trace(bool on) {
    g_machine->port_trace = on;
    if (on) g_machine->port_log.clear();
}

const std::vector<PortAccess>& pc_port_log() { return g_machine->port_log; }

Vga& pc_vga() { return g_machine->vga; }

uint64_t pc_time_us() { return g_machine->time_us; }
uint64_t clock_us() { return g_machine->time_us - g_machine->bios_frozen_us; }
uint64_t pc_frames() { return g_machine->frames; }

// The BIOS tick count at 40:6Ch counts the timer's 18.2 interrupts a second since midnight
// and sets the byte at 40:70h when it passes midnight.
void update_bios_ticks() {
    const uint64_t us = uint64_t{g_machine->options.clock_start_cs} * 10000 + clock_us();
    const uint64_t ticks = us * kPitClockHz / 65536 / 1000000;
    const uint32_t per_day = 0x1800B0;
    // Plain RAM of the BIOS data area, written straight: this runs every half millisecond.
    const auto count = static_cast<uint32_t>(ticks % per_day);
    uint8_t* data = g_machine->memory.data();
    for (unsigned i = 0; i < 4; ++i) data[kBiosTickCount + i] = static_cast<uint8_t>(count >> (8 * i));
    if (ticks >= per_day) data[kBiosMidnight] = 1;
}

void pc_advance(uint64_t microseconds) {
    // Long waits go in steps of at most half a millisecond, so that what the timer's handler
    // writes to a card takes effect at its own moment of the card's output, not at the end of
    // the wait.
    constexpr uint64_t kStepUs = 500;
    const uint64_t frame = frame_length();
    while (microseconds > 0) {
        const uint64_t step = microseconds < kStepUs ? microseconds : kStepUs;
        microseconds -= step;
        const uint64_t before = g_machine->time_us;
        g_machine->time_us += step;
        g_machine->frames += g_machine->time_us / frame - before / frame;
        timer_advance(step);
        update_bios_ticks();
        sound_advance(step);
        gus_advance(step);
    }
}

void pc_cpu_loop(uint32_t passes) {
    // Nanoseconds are carried over so that single passes add up.
    uint64_t& carry = g_machine->loop_carry_ns;
    carry += uint64_t{passes} * g_machine->options.loop_ns;
    if (carry >= 1000) {
        pc_advance(carry / 1000);
        carry %= 1000;
    }
}

void machine_wait(uint64_t microseconds, bool for_input) {
    pc_advance(microseconds);
    if (g_machine->host && g_machine->host->waited) g_machine->host->waited(g_machine->host->context, for_input);
}

void pc_set_host(const HostInterface* host) { g_machine->host = host; }

const std::string& pc_console_text() { return g_machine->console; }
