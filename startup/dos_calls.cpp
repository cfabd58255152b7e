/*
 * Each wrapper fills a register block, raises interrupt 21h once and reads its result from the
 * registers. AX comes from service, handles go into BX, counts into CX, and pointers through point
 * into DS:DX. The open, create, read, write, delete and seek calls turn a set carry flag into
 * kNoHandle, 0, false or -1; the others do not look at it. Nothing is kept between calls.
 */
#include "startup/dos_calls.h"

#include "pc/machine.h"
#include "pc/services.h"

namespace {
// Sets DS and DX alone, so the caller may fill the other registers first.
void point(const void* p, Regs& r) {
    uint16_t seg, off;
    pc_far(p, &seg, &off);
    r.ds = seg;
    r.dx = off;
}
}  // namespace

int dos_open_file(const char* name) {
    Regs r{.ax = service(kDosOpen)};
    point(name, r);
    pc_int(kIntDos, r);
    return r.cf ? kNoHandle : r.ax;
}

int dos_create_file(const char* name) {
    Regs r{.ax = service(kDosCreate), .cx = kDosArchiveAttribute};
    point(name, r);
    pc_int(kIntDos, r);
    return r.cf ? kNoHandle : r.ax;
}

// The count travels in 16 bits, so it must not exceed 65535. A result of 0 also stands for a read
// at the end of the file.
unsigned dos_read_file(int handle, uint8_t* buffer, unsigned count) {
    Regs r{.ax = service(kDosRead), .bx = static_cast<uint16_t>(handle), .cx = static_cast<uint16_t>(count)};
    point(buffer, r);
    pc_int(kIntDos, r);
    return r.cf ? 0 : r.ax;
}

unsigned dos_write_file(int handle, const uint8_t* buffer, unsigned count) {
    Regs r{.ax = service(kDosWrite), .bx = static_cast<uint16_t>(handle), .cx = static_cast<uint16_t>(count)};
    point(buffer, r);
    pc_int(kIntDos, r);
    return r.cf ? 0 : r.ax;
}

void dos_close_file(int handle) {
    Regs r{.ax = service(kDosClose), .bx = static_cast<uint16_t>(handle)};
    pc_int(kIntDos, r);
}

bool dos_delete_file(const char* name) {
    Regs r{.ax = service(kDosDelete)};
    point(name, r);
    pc_int(kIntDos, r);
    return !r.cf;
}

bool dos_seek_file(int handle, uint8_t method, int32_t distance) {
    // CX:DX carries the distance in two's complement: -2 goes out as CX = FFFFh, DX = FFFEh.
    Regs r{.ax = service(kDosSeek, method), .bx = static_cast<uint16_t>(handle),
           .cx = static_cast<uint16_t>(static_cast<uint32_t>(distance) >> 16), .dx = static_cast<uint16_t>(distance)};
    pc_int(kIntDos, r);
    return !r.cf;
}

int64_t dos_seek_position(int handle, uint8_t method, int32_t distance) {
    Regs r;
    r.ax = service(kDosSeek, method);
    r.bx = static_cast<uint16_t>(handle);
    r.cx = static_cast<uint16_t>(static_cast<uint32_t>(distance) >> 16);
    r.dx = static_cast<uint16_t>(distance);
    pc_int(kIntDos, r);
    // DX = 1 and AX = 2 give position 65538. The 64-bit result keeps -1 apart from position
    // FFFFFFFFh.
    return r.cf ? -1 : int64_t{r.dx} << 16 | r.ax;
}

void dos_print(const char* text) {
    Regs r{.ax = service(kDosPutString)};
    point(text, r);
    pc_int(kIntDos, r);
}

void dos_putc(uint8_t c) {
    Regs r{.ax = service(kDosPutChar), .dx = c};
    pc_int(kIntDos, r);
}

void dos_terminate(uint8_t code) {
    Regs r{.ax = service(kDosExit, code)};
    pc_int(kIntDos, r);
    // DOS does not come back from the exit call.
    throw ProcessEnded{code};
}

uint8_t dos_read_char() {
    Regs r{.ax = service(kDosReadChar)};
    pc_int(kIntDos, r);
    return lo(r.ax);
}

void dos_flush_keyboard() {
    Regs r{.ax = service(kDosFlushAndRead)};
    pc_int(kIntDos, r);
}

uint16_t dos_time_of_day() {
    Regs r{.ax = service(kDosGetTime)};
    pc_int(kIntDos, r);
    return r.dx;
}

uint16_t dos_get_psp() {
    Regs r{.ax = service(kDosGetPsp)};
    pc_int(kIntDos, r);
    return r.bx;
}

uint32_t dos_get_vector(uint8_t n) {
    Regs r{.ax = service(kDosGetVector, n)};
    pc_int(kIntDos, r);
    // ES = 1234h and BX = 0010h give 12340010h, the form dos_set_vector takes apart again.
    return (uint32_t{r.es} << 16) | r.bx;
}

void dos_set_vector(uint8_t n, uint32_t seg_off) {
    Regs r{.ax = service(kDosSetVector, n), .dx = static_cast<uint16_t>(seg_off),
           .ds = static_cast<uint16_t>(seg_off >> 16)};
    pc_int(kIntDos, r);
}
