// The standard VGA registers' ports (colour addressing; the CRT controller also answers at 3B4h
// and 3B5h in monochrome addressing). Index ports choose a register, the port after each
// reads or writes it.
#pragma once

#include <cstdint>

constexpr uint16_t kVgaMiscWrite = 0x3C2;
constexpr uint16_t kVgaSeqIndex = 0x3C4, kVgaSeqData = 0x3C5;
constexpr uint16_t kVgaPixelMask = 0x3C6;
constexpr uint16_t kVgaDacReadIndex = 0x3C7, kVgaDacWriteIndex = 0x3C8, kVgaDacData = 0x3C9;
constexpr uint16_t kVgaMiscRead = 0x3CC;
constexpr uint16_t kVgaGcIndex = 0x3CE, kVgaGcData = 0x3CF;
constexpr uint16_t kVgaCrtcIndex = 0x3D4, kVgaCrtcData = 0x3D5;
constexpr uint16_t kVgaMonoCrtcIndex = 0x3B4, kVgaMonoCrtcData = 0x3B5;
constexpr uint16_t kVgaInputStatus = 0x3DA, kVgaMonoInputStatus = 0x3BA;  // bit 3: vertical retrace
constexpr uint8_t kSeqMapMask = 0x02;  // the planes a write in the planar modes reaches
constexpr uint8_t kGcReadMapSelect = 0x04;  // the plane a read in the planar modes comes from
constexpr uint8_t kVgaRetrace = 0x08;  // input status: vertical retrace
