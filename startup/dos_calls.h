// The DOS services the reader uses, as plain calls over interrupt 21h. Names and buffers are
// host pointers into the machine's conventional memory: they are passed to DOS by their
// real-mode address.
#pragma once

#include <cstdint>

constexpr int kNoHandle = -1;

int dos_open_file(const char* name);                  // read-only; kNoHandle on failure
int dos_create_file(const char* name);                // attribute archive; kNoHandle on failure
unsigned dos_read_file(int handle, uint8_t* buffer, unsigned count);   // 0 on failure
unsigned dos_write_file(int handle, const uint8_t* buffer, unsigned count);
void dos_close_file(int handle);
bool dos_delete_file(const char* name);               // false when it could not be deleted
bool dos_seek_file(int handle, uint8_t method, int32_t distance);    // 0 start, 1 current, 2 end
int64_t dos_seek_position(int handle, uint8_t method, int32_t distance);  // the new position; -1 on failure
void dos_print(const char* text);  // string output up to '$'
void dos_putc(uint8_t c);
[[noreturn]] void dos_terminate(uint8_t code);
uint8_t dos_read_char();         // function 08h: one character without echo, waiting for it
void dos_flush_keyboard();       // function 0Ch with no follow-up function
uint16_t dos_time_of_day();      // function 2Ch: DX, seconds in the high byte, hundredths low
uint16_t dos_get_psp();          // function 51h
// Get and set interrupt vector: the far address as segment << 16 | offset.
uint32_t dos_get_vector(uint8_t n);
void dos_set_vector(uint8_t n, uint32_t seg_off);
