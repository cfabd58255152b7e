// The Gravis UltraSound's GF1: its ports (offsets from the base port P) and the registers of
// its synthesiser. A register is chosen by writing its number to P+103h (a voice register after
// the voice number went to P+102h); 8-bit values go to P+105h, 16-bit ones to P+104h. Reading a
// voice register takes its number + 80h. Card memory is reached through the DRAM address
// registers and the data port P+107h.
#pragma once

#include <cstdint>

// Port offsets from the base port.
constexpr uint16_t kGf1MixControl = 0x000;
constexpr uint16_t kGf1IrqStatus = 0x006;
constexpr uint16_t kGf1VoiceSelect = 0x102;
constexpr uint16_t kGf1RegisterSelect = 0x103;
constexpr uint16_t kGf1DataLow = 0x104;   // a 16-bit register's value (as a word, or its low byte)
constexpr uint16_t kGf1DataHigh = 0x105;  // an 8-bit register's value, or a 16-bit one's high byte
constexpr uint16_t kGf1DramData = 0x107;
// A port no card answers, read only to let the GF1 settle: seven reads are a short delay.
constexpr uint16_t kGf1DelayPort = 0x300;

// Voice registers (write numbers; read as number + kGf1Read).
enum Gf1Register : uint8_t {
    kGf1VoiceControl = 0x00,
    kGf1Frequency = 0x01,
    kGf1LoopStartHigh = 0x02,  // each address is a register pair: a >> 7, then (a & 7Fh) << 9
    kGf1LoopStartLow = 0x03,
    kGf1EndHigh = 0x04,
    kGf1EndLow = 0x05,
    kGf1RampRate = 0x06,
    kGf1Volume = 0x09,
    kGf1PositionHigh = 0x0A,
    kGf1PositionLow = 0x0B,
    kGf1Pan = 0x0C,
    kGf1RampControl = 0x0D,
    kGf1ActiveVoices = 0x0E,  // C0h + voices - 1
    // Global registers.
    kGf1DmaControl = 0x41,
    kGf1DramAddressLow = 0x43,   // 16 bits
    kGf1DramAddressHigh = 0x44,  // bits 16..19
    kGf1TimerControl = 0x45,
    kGf1SamplingControl = 0x49,
    kGf1Reset = 0x4C,
};
constexpr uint8_t kGf1Read = 0x80;  // added to a voice register's number to read it
constexpr uint8_t kGf1IrqSource = 0x8F;

// Voice control bits.
constexpr uint8_t kGf1VoiceStopped = 0x01;  // set by the card when a voice reaches its end
constexpr uint8_t kGf1VoiceStop = 0x02;     // set by the program to stop the voice
constexpr uint8_t kGf1VoiceLoop = 0x08;
constexpr uint8_t kGf1VoiceIrq = 0x80;

// Reset register bits.
constexpr uint8_t kGf1Running = 0x01, kGf1DacOn = 0x02, kGf1IrqsOn = 0x04;
