/*
 * Lays out an S3M module in one growing byte vector: header, orders, pointer tables, instrument
 * headers, patterns, then samples. Blocks are found through 16-bit pointers that count 16-byte
 * paragraphs, so each block is aligned before its position is stored. Table slots and length
 * fields are reserved first and filled in once the position or size is known. Positions are kept
 * as offsets, since growth can move the vector's memory.
 */
#include "tests/support/s3m_builder.h"

#include <cstring>

#include "base/le.h"
#include "music/s3m_format.h"

namespace {
// The :: reaches the global function that this name hides. The bytes at `at` must already exist,
// as nothing here grows the vector.
void put16(std::vector<uint8_t>& v, size_t at, uint16_t x) { ::put16(&v[at], x); }
void put32(std::vector<uint8_t>& v, size_t at, uint32_t x) { ::put32(&v[at], x); }
// Pads with zeros to the next multiple of 16: 97 becomes 112, while 96 stays.
void align(std::vector<uint8_t>& v) { v.resize((v.size() + 15) & ~size_t{15}); }
}  // namespace

std::vector<uint8_t> build_s3m(const S3mLayout& s) {
    using namespace s3m;
    std::vector<uint8_t> m(kHeaderSize, 0);
    std::memcpy(m.data(), "test module", 11);
    m[kEndMark] = kEndMarkByte;
    m[kType] = kModuleType;
    put16(m, kOrderCount, static_cast<uint16_t>(s.orders.size()));
    put16(m, kInstrumentCount, static_cast<uint16_t>(s.instruments));
    put16(m, kPatternCount, static_cast<uint16_t>(s.patterns.size()));
    put16(m, kSampleFormat, kUnsignedSamples);
    std::memcpy(&m[kSignature], kModuleSignature, 4);
    m[kGlobalVolume] = s.global_volume;
    m[kInitialSpeed] = s.speed;
    m[kInitialTempo] = s.tempo;
    m[kMasterVolume] = s.master_volume;
    // Channels past the sixteenth start again from setting 0; the rest of the 32 slots are marked
    // unused.
    for (unsigned c = 0; c < 32; ++c) m[kChannelSettings + c] = c < s.channels ? static_cast<uint8_t>(c % 16) : kChannelUnused;
    m.insert(m.end(), s.orders.begin(), s.orders.end());
    const size_t ins_table = m.size();
    // Reserves both tables at once, two bytes an entry, with the pattern pointers right after the
    // instrument pointers.
    m.resize(m.size() + 2 * s.instruments + 2 * s.patterns.size());
    const size_t pat_table = ins_table + 2 * s.instruments;
    std::vector<size_t> ins_at;
    for (unsigned i = 0; i < s.instruments; ++i) {
        align(m);
        ins_at.push_back(m.size());
        put16(m, ins_table + 2 * i, static_cast<uint16_t>(m.size() / 16));
        m.resize(m.size() + kInstrumentSize, 0);
        const size_t h = ins_at.back();
        m[h + kInstrumentType] = kSampled;
        put32(m, h + kLength, s.sample_length);
        put32(m, h + kLoopBegin, s.loop_begin);
        put32(m, h + kLoopEnd, s.loop_end);
        m[h + kVolume] = s.default_volume;
        // A loop end of 0 means that the sample doesn't loop.
        m[h + kFlags] = s.loop_end ? kLoops : 0;
        put16(m, h + kC2spd, s.c2spd);
        std::memcpy(&m[h + kInstrumentSignature], kSampleSignature, 4);
    }
    for (size_t p = 0; p < s.patterns.size(); ++p) {
        align(m);
        const size_t start = m.size();
        put16(m, pat_table + 2 * p, static_cast<uint16_t>(start / 16));
        // Room for the packed length, which is known only after the last row and counts these two
        // bytes as well.
        m.resize(m.size() + 2);
        for (unsigned row = 0; row < 64; ++row) {
            // Picks out the row's cells in the order they are listed, so the list needn't be
            // sorted by row; cells with a row above 63 are left out.
            for (const auto& c : s.patterns[p]) {
                if (c.row != row) continue;
                uint8_t flag = static_cast<uint8_t>(c.channel & kCellChannel);
                // Note and instrument share one flag and are written as a pair, so an instrument
                // alone goes out with note 0xFF. For the other fields 0xFF means absent.
                if (c.note != 0xFF || c.instrument) flag |= kCellNote;
                if (c.volume != 0xFF) flag |= kCellVolume;
                if (c.command != 0xFF) flag |= kCellCommand;
                m.push_back(flag);
                if (flag & kCellNote) {
                    m.push_back(c.note);
                    m.push_back(c.instrument);
                }
                if (flag & kCellVolume) m.push_back(c.volume);
                if (flag & kCellCommand) {
                    m.push_back(c.command);
                    m.push_back(c.info);
                }
            }
            // A zero byte ends the row, so a pattern without cells takes 2 + 64 = 66 bytes.
            m.push_back(0);
        }
        put16(m, start, static_cast<uint16_t>(m.size() - start));
    }
    for (unsigned i = 0; i < s.instruments; ++i) {
        align(m);
        // Each instrument gets its own copy of the sample, and its header is completed only here.
        put16(m, ins_at[i] + kSamplePointer, static_cast<uint16_t>(m.size() / 16));
        for (uint32_t k = 0; k < s.sample_length; ++k) {
            // Supplied data that is too short is filled up with 128, the silent level of unsigned
            // samples. Without data a sawtooth between 96 and 159 is made: k = 0 gives 96, k = 9
            // gives 159 and k = 10 drops to 102.
            if (!s.sample_data.empty()) m.push_back(k < s.sample_data.size() ? s.sample_data[k] : 128);
            else m.push_back(static_cast<uint8_t>(128 + ((k * 7) % 64) - 32));
        }
    }
    return m;
}
