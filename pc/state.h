// The machine's internal state, shared by the files of pc/. Nothing outside pc/ includes it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pc/machine.h"
#include "pc/vga.h"

constexpr unsigned kDosHandles = 20;

struct DosFile {
    int fd = -1;          // host file descriptor; -1 = handle free
    bool writable = false;
    std::string name;     // the DOS name, for the host's messages
    bool short_write_reported = false;
};

struct XmsBlock {
    bool used = false;
    uint32_t kb = 0;
    std::vector<uint8_t> data;
};

struct Machine {
    MachineOptions options;
    std::vector<uint8_t> memory;  // kMemorySize bytes
    uint64_t time_us = 0;
    Vga vga;
    // DOS
    DosFile files[kDosHandles];
    int64_t disk_written = 0;
    std::string console;
    // XMS
    XmsBlock xms[16];  // handle = index + 1
};

extern Machine* g_machine;

// Service entry points, one per file.
void dos_int21(Regs& r);
void dos_int2f(Regs& r);
void dos_close_all();
void xms_call(Regs& r);
void bios_int10(Regs& r);
void console_put(uint8_t c);
