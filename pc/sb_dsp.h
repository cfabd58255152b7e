// The Sound Blaster's DSP and mixer: port offsets from the base port P, the DSP's commands and
// the mixer registers the player uses.
#pragma once

#include <cstdint>

// Port offsets.
constexpr uint16_t kSbMixerIndex = 0x04;
constexpr uint16_t kSbMixerData = 0x05;
constexpr uint16_t kSbReset = 0x06;       // 1 then 0 resets the DSP
constexpr uint16_t kSbReadData = 0x0A;
constexpr uint16_t kSbWrite = 0x0C;       // write: command or argument; read: bit 7 set while busy
constexpr uint16_t kSbReadStatus = 0x0E;  // bit 7 set when there is data to read; reading it
                                          // acknowledges the DSP's interrupt
constexpr uint8_t kSbStatusBit = 0x80;
constexpr uint8_t kSbResetAnswer = 0xAA;  // what a DSP has to read after its reset

// DSP commands.
enum DspCommand : uint8_t {
    kDspOutput8 = 0x14,           // 8-bit single-cycle output, length - 1 as two bytes
    kDspInput8 = 0x24,            // 8-bit single-cycle input, length - 1 as two bytes
    kDspTimeConstant = 0x40,      // 256 - 1,000,000 / rate (halved rate in stereo)
    kDspBlockSize = 0x48,         // the high-speed block's length - 1, as two bytes
    kDspHighSpeedOutput8 = 0x91,  // high-speed single-cycle output of that block size
    kDspSpeakerOn = 0xD1,
    kDspSpeakerOff = 0xD3,
    kDspVersion = 0xE1,           // answers major, then minor
    kDspRaiseIrq = 0xF2,
};

// Mixer registers.
constexpr uint8_t kMixerOutput = 0x0E;     // bit 1 stereo, bit 5 output filter off
constexpr uint8_t kMixerIrqSelect = 0x80;  // Sound Blaster 16: bit 0 IRQ 2, 1 IRQ 5, 2 IRQ 7, 3 IRQ 10
constexpr uint8_t kMixerDmaSelect = 0x81;  // Sound Blaster 16: bit n for 8-bit channel n
