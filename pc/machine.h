// The machine the reader runs on: a small model of a DOS PC.
//
// The program reaches it only through the calls declared here: software interrupts with a
// register set, far calls to driver entry points, I/O ports and real-mode memory. Devices and
// services live behind those calls in the other files of this folder.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "pc/vga.h"

// Registers of an interrupt or far call. Byte halves are reached with hi()/lo() and set_hi()/
// set_lo(); `cf` is the carry flag, which DOS and many BIOS services use to report failure;
// `zf` the zero flag, with which the keyboard BIOS says no key is waiting.
struct Regs {
    uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, bp = 0, ds = 0, es = 0;
    bool cf = false;
    bool zf = false;
};
inline uint8_t hi(uint16_t r) { return static_cast<uint8_t>(r >> 8); }
inline uint8_t lo(uint16_t r) { return static_cast<uint8_t>(r); }
inline void set_hi(uint16_t& r, uint8_t v) { r = static_cast<uint16_t>((r & 0x00FF) | (v << 8)); }
inline void set_lo(uint16_t& r, uint8_t v) { r = static_cast<uint16_t>((r & 0xFF00) | v); }

enum class SoundCard : uint8_t { None, Sb1, Sb2, SbPro, Sb16, Gus };
// The cards' names on the command lines of qp67 and qpplay.
struct SoundCardName {
    const char* name;
    SoundCard card;
};
inline constexpr SoundCardName kSoundCardNames[] = {
    {"none", SoundCard::None}, {"sb1", SoundCard::Sb1},   {"sb2", SoundCard::Sb2},
    {"sbpro", SoundCard::SbPro}, {"sb16", SoundCard::Sb16}, {"gus", SoundCard::Gus},
};
// The card named `name`; false for a name that is none of the above.
inline bool sound_card_named(const std::string& name, SoundCard* card) {
    for (const auto& n : kSoundCardNames) {
        if (name == n.name) return *card = n.card, true;
    }
    return false;
}

// Thrown by DOS's terminate service to end the program; the host that started the program
// catches it. Program code holds no resources that need unwinding.
struct ProcessEnded {
    int code;
};

// What the machine is, chosen by the host before it starts.
struct MachineOptions {
    std::string folder = ".";      // the current directory: DOS file names resolve in it
    // The program's own file, which may live elsewhere (a read-only or installed magazine) and
    // may be a link: a read-only open of `program_name` reaches `program_path` (when set).
    std::string program_path;
    std::string program_name;      // its DOS name, in capitals
    // A file that a read-only open reports missing for the whole run, though it is there (the
    // configuration, so that the program asks its first-run questions again and writes it anew).
    std::string unread_name;
    bool xms_present = true;       // an XMS driver answers the multiplex interrupt
    bool mouse_present = true;     // a mouse driver answers interrupt 33h
    SoundCard card = SoundCard::Sb16;  // the sound card fitted
    uint16_t sb_port = 0x220;
    uint8_t sb_irq = 5, sb_dma = 1;
    uint16_t gus_port = 0x240;
    bool vesa_window_writable = true;  // the VESA BIOS reports window A readable and writable
    uint32_t xms_free_kb = 15360;  // free extended memory
    uint32_t clock_start_cs = 12 * 360000;  // time of day at power-on, in hundredths of a second
    int64_t disk_limit = -1;       // bytes DOS may write before the disk is full; -1 = no limit
    SvgaChip svga = SvgaChip::Vesa;  // the video card's chipset
    // The card takes on, at each 640x480x256 mode set, the chipset the host says the program
    // chose (HostInterface::chosen_chip); `svga` is the card until then (the detection probes).
    bool svga_follows_program = false;
    uint32_t vesa_granularity_kb = 64;  // window granularity its VESA BIOS reports (0 allowed)
    uint32_t loop_ns = 250;  // how long one pass of a short busy loop takes on this processor
    bool console_to_stdout = true;  // echo DOS console output to the host's standard output
    FILE* console_stream = nullptr;  // where that echo goes (standard output when null)
};

// Memory map.
constexpr uint32_t kMemorySize = 0x110000;    // 1 MB and the high memory area
constexpr uint32_t kConventionalTop = 0xA0000;  // 640 KB
constexpr uint32_t kTextMemory = 0xB8000;       // the colour text screen: character, attribute
constexpr uint16_t kPspSegment = 0x0FF0;      // where the host loads the program
constexpr uint16_t kLoadSegment = kPspSegment + 0x10;
constexpr uint16_t kEnvironmentSegment = 0x0F00;
constexpr uint32_t kXmsEntry = 0xF0000100;    // seg:off of the XMS driver's control function

inline uint32_t linear(uint16_t seg, uint16_t off) { return (uint32_t{seg} << 4) + off; }

void pc_init(const MachineOptions& options);
void pc_shutdown();
const MachineOptions& pc_options();

// Host pointer to `length` bytes of conventional memory at seg:off, or nullptr when the range
// leaves conventional memory. Stable for the machine's life.
uint8_t* pc_ptr(uint16_t seg, uint16_t off, uint32_t length = 1);
// The segment and offset of a host pointer into conventional memory (offset below 16).
void pc_far(const void* p, uint16_t* seg, uint16_t* off);

// Host pointer to `length` bytes of the graphics window at A000:offset, as a real-mode program
// addresses video memory directly; nullptr when the span leaves the window or the mode is
// planar (mode 12h routes every write through the map mask). Valid until the next bank or mode
// change.
uint8_t* pc_window(uint16_t offset, uint32_t length);

// Reads and writes through the memory map, adapter areas included.
void pc_read(uint32_t address, void* dst, uint32_t length);
void pc_write(uint32_t address, const void* src, uint32_t length);
uint8_t pc_peek(uint32_t address);
void pc_poke(uint32_t address, uint8_t value);
uint16_t pc_peek16(uint32_t address);
void pc_poke16(uint32_t address, uint16_t value);

// Software interrupt `n` with the registers in `r`.
void pc_int(uint8_t n, Regs& r);
// Far call to a driver entry point handed out by the machine (the XMS driver's).
void pc_call_far(uint32_t seg_off, Regs& r);

// I/O ports. Unconnected ports read as FFh.
uint8_t pc_in(uint16_t port);
void pc_out(uint16_t port, uint8_t value);
void pc_outw(uint16_t port, uint16_t value);
uint16_t pc_inw(uint16_t port);

// The program's port accesses in the order it made them, kept while the trace is on (for tests
// of register sequences): each read with the value it found, each write with its value; a
// 16-bit access is one entry.
struct PortAccess {
    enum Kind : uint8_t { In, Out, InWord, OutWord } kind;
    uint16_t port, value;
    bool operator==(const PortAccess&) const = default;
};
void pc_port_trace(bool on);  // on: the log starts empty
const std::vector<PortAccess>& pc_port_log();

// The machine's clock: microseconds since power-on. It advances when the program waits: polls
// of the retrace bit, the keyboard, the clock and the mouse each take time, and the front end
// is told after every advance so it can keep pace with the wall clock, show frames and feed
// input.
uint64_t pc_time_us();
void pc_advance(uint64_t microseconds);
// The program ran `passes` passes of a short busy loop (a delay, or a wait on a memory
// location such as the BIOS tick count): the clock moves on by their time.
void pc_cpu_loop(uint32_t passes);
// Vertical retraces begun since power-on.
uint64_t pc_frames();

struct HostInterface {
    // The clock moved on while the program waited; `for_input` when it was polling the
    // keyboard or the mouse (rather than waiting for a retrace or reading the clock).
    void (*waited)(void* context, bool for_input);
    void* context;
    // The chipset the program has chosen to drive, for a card that follows it; null: none.
    SvgaChip (*chosen_chip)(void* context) = nullptr;
};
void pc_set_host(const HostInterface* host);

// The keyboard: a key pressed on the host, as the BIOS stores it (character and scan code).
// False when the BIOS's type-ahead buffer is full (15 keys): the key is lost, with a beep.
bool pc_key_press(uint8_t character, uint8_t scan);
unsigned pc_keys_waiting();

// The mouse: the host moves the pointer (in the driver's coordinates, kept inside the ranges
// the program set) and holds buttons (bit 0 left, bit 1 right).
void pc_mouse_move(int x, int y);
void pc_mouse_buttons(uint16_t buttons);
void pc_mouse_range(int* max_x, int* max_y);

// The BIOS video mode last set (0xFF: the SVGA 640x480x256 mode) and the video card.
uint8_t pc_video_mode();
Vga& pc_vga();
// The text screen's memory at B800h: 80 x 25 cells of character and attribute.
uint8_t* pc_text_memory();

// Hardware interrupts. A handler of the program's is a native function: the far address the
// machine gives for it goes into the interrupt vector table like any other.
uint32_t pc_native_vector(void (*handler)());
void pc_raise_irq(unsigned irq);

// What the Sound Blaster's DAC plays, for the host: capture on keeps every byte played (off
// drops them); take hands over and clears them and says whether they are stereo pairs. A byte
// lasts the given number of microseconds.
void pc_sound_capture(bool on);
bool pc_sound_take(std::vector<uint8_t>& out);
unsigned pc_sound_byte_period_us();
// What the Gravis UltraSound's synthesiser has made since the last take: 16-bit stereo frames
// at 617,400 / active voices a second. False when there are none.
bool pc_gus_take(std::vector<int16_t>& out);
// The synthesiser's frames a second are 617,400 / this.
unsigned pc_gus_active_voices();
void pc_disable_interrupts();  // CLI
void pc_enable_interrupts();   // STI

// Extended-memory blocks the XMS driver has handed out and not had back.
unsigned pc_xms_blocks_in_use();
// DOS file handles the program holds open.
unsigned pc_dos_files_open();

// Lines DOS has written to the console since power-on, decoded to UTF-8 (for tests).
const std::string& pc_console_text();
