// The machine's internal state, shared by the files of pc/. Nothing outside pc/ includes it.
#pragma once

#include <cstdint>
#include <string>

#include "base/files.h"
#include <utility>
#include <vector>

#include "pc/machine.h"
#include "pc/vga.h"

constexpr unsigned kDosHandles = 20;

struct DosFile {
    int fd = -1;          // host file descriptor; -1 = handle free
    bool writable = false;
    std::string name;     // the DOS name, for the host's messages
    bool short_write_reported = false;
    bool created = false;  // this handle made the file: it is written under a fresh name
    SafeWrite fresh;       // that fresh file, renamed over the DOS name when it is closed whole
    bool replaces = false;  // a file of that name stood there when it was created
};

struct XmsBlock {
    bool used = false;
    uint32_t kb = 0;
    std::vector<uint8_t> data;
};

struct Mouse {
    int x = 0, y = 0;  // the pointer, in the driver's coordinates
    int min_x = 0, max_x = 639, min_y = 0, max_y = 199;
    uint16_t buttons = 0;  // bit 0 left, bit 1 right, bit 2 middle
    uint16_t pressed_unseen = 0;  // buttons pressed and released again before the program looked
    bool polled = false;          // the program has asked for the buttons (function 3) before
    uint64_t last_poll_us = 0;    // when it last did
    uint16_t speed_x = 50, speed_y = 50, threshold = 50;  // the sensitivity a driver starts with
};

struct Pic {
    uint16_t mask = 0xFFB8;   // lines 0, 1, 2 (the cascade) and 6 open, as the BIOS leaves them
    uint16_t request = 0;     // raised and not yet delivered
    uint16_t in_service = 0;  // delivered, awaiting end of interrupt
    bool interrupts_enabled = true;
};

// A Sound Blaster's DSP and mixer, as far as detection and the first commands go.
struct SoundBlaster {
    uint16_t port = 0x220;
    uint8_t irq = 5, dma = 1;
    uint8_t version_major = 4, version_minor = 5;
    bool reset_high = false;
    std::vector<uint8_t> output;  // bytes the DSP has for the program, first one next
    uint8_t command = 0;          // a command waiting for its arguments
    unsigned arguments_wanted = 0;
    std::vector<uint8_t> arguments;
    uint8_t mixer_index = 0;
    uint8_t mixer[256] = {};
    // Playback
    uint8_t time_constant = 0;
    bool speaker_on = false;
    uint16_t block_size = 0;      // set by command 48h for the high-speed transfer
    uint32_t bytes_left = 0;      // of the single-cycle transfer under way (0: none)
    bool recording = false;       // the transfer is input (24h): the ADC's bytes into memory
    uint64_t rate_phase = 0;      // microseconds not yet turned into a byte
    bool advancing = false;       // the end-of-block interrupt is being raised
    bool capture = false;         // keep what the DAC plays for the host
    std::vector<uint8_t> played;  // bytes played since the host last took them
    bool played_stereo = false;   // the mixer's stereo bit when they were played
    // Idle spans among what was played: where in `played` each comes and how long it lasted
    // (microseconds). They become silence when the host takes the output, at the rate it then
    // takes it at, so a rate set while the host was away does not stretch them.
    std::vector<std::pair<size_t, uint64_t>> idle;
    uint64_t idle_carry = 0;      // idle time shorter than a byte, or half a stereo pair's
};

constexpr uint16_t kNativeSegment = 0xF100;  // far addresses F100:n name native handler n

// The interval timer: the count each channel was given, and channel 0's progress.
struct Pit {
    uint16_t written[3] = {};
    uint8_t access[3] = {3, 3, 3};  // 1 low byte, 2 high byte, 3 low then high
    bool low_next[3] = {true, true, true};
    uint16_t divisor = 0;  // channel 0; 0 counts 65,536
    uint64_t phase = 0;    // PIT cycles x 1,000,000 since channel 0's last interrupt
};

// The first DMA controller: channels 0..3, 8-bit.
struct Dma {
    uint16_t base_address[4] = {}, address[4] = {};
    uint16_t base_count[4] = {}, count[4] = {};
    uint8_t page[4] = {};
    uint8_t mode[4] = {};
    uint8_t mask = 0x0F;
    uint8_t status = 0;
    bool flip_flop = false;
};

// One GF1 voice.
struct GusVoice {
    uint8_t control = 0x03;  // bit 0 stopped, bit 1 stop, bit 3 loop
    uint16_t frequency = 0;
    uint16_t loop_high = 0, loop_low = 0, end_high = 0, end_low = 0;
    uint32_t position = 0;  // in 1/512 samples
    uint16_t volume = 0;
    uint8_t pan = 7;
    uint8_t ramp_control = 0x03;
};

// A Gravis UltraSound: register access, its sample memory and the GF1's voices.
struct Gus {
    uint16_t port = 0x240;
    uint8_t selected = 0;   // register select (P+103h)
    uint8_t voice = 0;      // voice select (P+102h)
    uint8_t low_latch = 0;  // the low byte of a 16-bit register write
    uint8_t reset = 0;      // register 4Ch
    uint8_t active = 14;    // voices the synthesiser runs
    uint8_t mix_control = 0;
    uint32_t address = 0;   // DRAM address from registers 43h and 44h
    std::vector<uint8_t> dram;
    GusVoice voices[32];
    uint64_t phase = 0;     // microseconds x 617,400 not yet a frame
    bool capture = false;
    std::vector<int16_t> played, scratch;  // stereo frames made
    // Spans held in reset among what was made: where in `played` each comes and how long it
    // lasted (microseconds); silence at the host's rate once taken.
    std::vector<std::pair<size_t, uint64_t>> idle;
    uint64_t idle_carry = 0;  // microseconds x 617,400 not yet a frame of that silence
    // Every register write in the order the card took it, while `trace` is set: the selected
    // voice, the register, the value and the voice's control bits just before the write.
    struct Write {
        uint8_t voice, reg;
        uint16_t value;
        uint8_t control;
    };
    bool trace = false;
    std::vector<Write> writes;
};

struct Machine {
    MachineOptions options;
    std::vector<uint8_t> memory;  // kMemorySize bytes
    uint64_t time_us = 0;
    uint64_t frames = 0;
    uint64_t loop_carry_ns = 0;  // busy-loop time not yet a whole microsecond
    const HostInterface* host = nullptr;
    Vga vga;
    Mouse mouse;
    Pic pic;
    std::vector<void (*)()> native_handlers;
    bool in_handler = false;
    SoundBlaster sb;
    Dma dma;
    Pit pit;
    uint64_t bios_frozen_us = 0;  // time the BIOS tick count stood still (program's timer handler)
    Gus gus;
    // The BIOS keyboard buffer: 16 words at 40:1Eh, of which 15 can hold keys.
    uint16_t keys[16] = {};
    unsigned key_head = 0, key_tail = 0;
    bool dos_extended_pending = false;  // DOS read-character's second half of an extended key
    uint8_t dos_extended_scan = 0;
    // DOS
    DosFile files[kDosHandles];
    int64_t disk_written = 0;
    std::string console;
    std::string error_line;  // DOS standard error's line so far, for the host's standard error
    // XMS
    XmsBlock xms[16];  // handle = index + 1
    // Port accesses, while `port_trace` is set.
    bool port_trace = false;
    std::vector<PortAccess> port_log;
};

extern Machine* g_machine;

// Service entry points, one per file.
void dos_int21(Regs& r);
void dos_int2f(Regs& r);
void dos_close_all();
void xms_call(Regs& r);
void bios_int10(Regs& r);
void console_put(uint8_t c);
void bios_int16(Regs& r);
void bios_int33(Regs& r);
void pic_service();
bool pic_port_in(uint16_t port, uint8_t* value);
bool pic_port_out(uint16_t port, uint8_t value);
bool sound_port_in(uint16_t port, uint8_t* value);
bool sound_port_out(uint16_t port, uint8_t value);
bool dma_port_in(uint16_t port, uint8_t* value);
bool dma_port_out(uint16_t port, uint8_t value);
// Reads up to `n` bytes from memory through DMA channel `ch`, as far as the channel is
// unmasked and programmed to read; the number read.
unsigned dma_read_memory(unsigned ch, uint8_t* dst, unsigned n);
unsigned dma_write_memory(unsigned ch, const uint8_t* src, unsigned n);
// The sound cards' playback while the clock moves on `microseconds`.
void sound_advance(uint64_t microseconds);
bool timer_port_out(uint16_t port, uint8_t value);
bool gus_port_in(uint16_t port, uint8_t* value);
bool gus_port_out(uint16_t port, uint8_t value);
void gus_advance(uint64_t microseconds);
void timer_advance(uint64_t microseconds);
// The machine's clock as the BIOS tick count and DOS's time of day see it.
uint64_t clock_us();
void sound_reset();
// Waiting: the clock moves on by `microseconds` and the front end is told.
void machine_wait(uint64_t microseconds, bool for_input = false);
bool key_available();
uint16_t key_take();
