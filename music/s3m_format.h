// The S3M module file, as the player reads it and qpmake and the tests write it: the header,
// the instrument header, the packed pattern cells and the effect letters. All numbers are
// little-endian; "parapointers" are file offsets / 16.
//
// The layouts are written as structs of byte-sized fields so that the compiler checks every
// offset below against the one the file has; the offsets are what the code uses, so the player
// keeps reading the image through its checked readers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace s3m {

struct Le16 { uint8_t bytes[2]; };
struct Le32 { uint8_t bytes[4]; };

// The 96-byte header; the order list follows it, then the instruments' parapointers (2 bytes
// each), then the patterns'.
struct Header {
    char title[28];
    uint8_t end_mark;          // 1Ah
    uint8_t type;              // 16: a module
    uint8_t reserved1[2];
    Le16 order_count;
    Le16 instrument_count;
    Le16 pattern_count;
    Le16 flags;
    Le16 tracker;              // the tracker that made it, 1320h for Scream Tracker 3.20
    Le16 sample_format;        // 1 signed, 2 unsigned samples
    char signature[4];         // "SCRM"
    uint8_t global_volume;
    uint8_t initial_speed;
    uint8_t initial_tempo;
    uint8_t master_volume;     // bit 7: stereo
    uint8_t ultra_click;
    uint8_t default_pan;
    uint8_t reserved2[8];
    Le16 special;
    uint8_t channel_settings[32];  // per channel: FFh unused, bit 7 disabled, else its number
};
static_assert(sizeof(Header) == 0x60);
static_assert(offsetof(Header, end_mark) == 0x1C && offsetof(Header, order_count) == 0x20);
static_assert(offsetof(Header, sample_format) == 0x2A && offsetof(Header, signature) == 0x2C);
static_assert(offsetof(Header, global_volume) == 0x30 && offsetof(Header, master_volume) == 0x33);
static_assert(offsetof(Header, channel_settings) == 0x40);

// An instrument header: 80 bytes at its parapointer.
struct Instrument {
    uint8_t type;              // 1: a sampled instrument
    char file_name[12];
    uint8_t sample_high;       // the sample's parapointer, bits 16..23
    Le16 sample;               // the sample's parapointer
    Le32 length;
    Le32 loop_begin;
    Le32 loop_end;
    uint8_t volume;
    uint8_t reserved;
    uint8_t pack;
    uint8_t flags;             // bit 0: loops
    Le32 c2spd;                // the rate of middle C (the player reads the low 16 bits)
    uint8_t reserved2[12];
    char name[28];
    char signature[4];         // "SCRS"
};
static_assert(sizeof(Instrument) == 0x50);
static_assert(offsetof(Instrument, sample) == 0x0E && offsetof(Instrument, length) == 0x10);
static_assert(offsetof(Instrument, loop_begin) == 0x14 && offsetof(Instrument, loop_end) == 0x18);
static_assert(offsetof(Instrument, volume) == 0x1C && offsetof(Instrument, flags) == 0x1F);
static_assert(offsetof(Instrument, c2spd) == 0x20 && offsetof(Instrument, name) == 0x30);
static_assert(offsetof(Instrument, signature) == 0x4C);

constexpr uint32_t kHeaderSize = sizeof(Header);
constexpr uint32_t kInstrumentSize = sizeof(Instrument);

// Header fields.
constexpr uint32_t kEndMark = offsetof(Header, end_mark);
constexpr uint32_t kType = offsetof(Header, type);
constexpr uint32_t kOrderCount = offsetof(Header, order_count);
constexpr uint32_t kInstrumentCount = offsetof(Header, instrument_count);
constexpr uint32_t kPatternCount = offsetof(Header, pattern_count);
constexpr uint32_t kTracker = offsetof(Header, tracker);
constexpr uint32_t kSampleFormat = offsetof(Header, sample_format);
constexpr uint32_t kSignature = offsetof(Header, signature);
constexpr uint32_t kGlobalVolume = offsetof(Header, global_volume);
constexpr uint32_t kInitialSpeed = offsetof(Header, initial_speed);
constexpr uint32_t kInitialTempo = offsetof(Header, initial_tempo);
constexpr uint32_t kMasterVolume = offsetof(Header, master_volume);
constexpr uint32_t kChannelSettings = offsetof(Header, channel_settings);
constexpr uint32_t kOrders = kHeaderSize;

// Instrument fields, from the instrument header's start.
constexpr uint32_t kInstrumentType = offsetof(Instrument, type);
constexpr uint32_t kSamplePointer = offsetof(Instrument, sample);
constexpr uint32_t kLength = offsetof(Instrument, length);
constexpr uint32_t kLoopBegin = offsetof(Instrument, loop_begin);
constexpr uint32_t kLoopEnd = offsetof(Instrument, loop_end);
constexpr uint32_t kVolume = offsetof(Instrument, volume);
constexpr uint32_t kFlags = offsetof(Instrument, flags);
constexpr uint32_t kC2spd = offsetof(Instrument, c2spd);
constexpr uint32_t kInstrumentName = offsetof(Instrument, name);
constexpr uint32_t kInstrumentSignature = offsetof(Instrument, signature);
// With a Gravis UltraSound the player keeps the sample's card address in these four bytes (the
// end of the file name and the sample's parapointer, which it no longer needs).
constexpr uint32_t kCardAddress = 0x0C;

constexpr uint32_t kSampleHigh = offsetof(Instrument, sample_high);

// The file's fixed values.
constexpr uint8_t kEndMarkByte = 0x1A;          // the header's end mark (the DOS end of text)
constexpr uint8_t kModuleType = 16;             // the header's type of a module
constexpr char kModuleSignature[] = "SCRM";     // 4 bytes at kSignature
constexpr char kSampleSignature[] = "SCRS";     // 4 bytes at kInstrumentSignature
constexpr uint16_t kUnsignedSamples = 2;        // the header's sample format

constexpr uint8_t kSampled = 1;         // instrument type
constexpr uint8_t kLoops = 0x01;        // instrument flag
constexpr uint8_t kChannelOff = 0x80;   // channel-setting bit: the channel is not played
constexpr uint8_t kChannelUnused = 0xFF;  // a channel setting: no such channel
constexpr uint8_t kOrderSkip = 254;     // an order entry that is passed over
constexpr uint8_t kOrderEnd = 255;      // an order entry that ends the list

// A packed cell begins with a byte of the channel (bits 0-4) and what follows: note and
// instrument, a volume, a command and its info. A 0 byte ends the row.
constexpr uint8_t kCellChannel = 0x1F;
constexpr uint8_t kCellNote = 0x20;
constexpr uint8_t kCellVolume = 0x40;
constexpr uint8_t kCellCommand = 0x80;

// Commands are stored as their letter's place in the alphabet: A = 1 .. Z = 26.
constexpr uint8_t effect(char letter) { return static_cast<uint8_t>(letter - 'A' + 1); }

}  // namespace s3m
