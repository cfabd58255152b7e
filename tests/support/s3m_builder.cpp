#include "tests/support/s3m_builder.h"

#include <cstring>

namespace {
void put16(std::vector<uint8_t>& v, size_t at, uint16_t x) {
    v[at] = static_cast<uint8_t>(x);
    v[at + 1] = static_cast<uint8_t>(x >> 8);
}
void put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
    put16(v, at, static_cast<uint16_t>(x));
    put16(v, at + 2, static_cast<uint16_t>(x >> 16));
}
void align(std::vector<uint8_t>& v) { v.resize((v.size() + 15) & ~size_t{15}); }
}  // namespace

std::vector<uint8_t> build_s3m(const S3mLayout& s) {
    std::vector<uint8_t> m(0x60, 0);
    std::memcpy(m.data(), "test module", 11);
    m[0x1C] = 0x1A;
    m[0x1D] = 16;
    put16(m, 0x20, static_cast<uint16_t>(s.orders.size()));
    put16(m, 0x22, static_cast<uint16_t>(s.instruments));
    put16(m, 0x24, static_cast<uint16_t>(s.patterns.size()));
    put16(m, 0x2A, 2);  // unsigned samples
    std::memcpy(&m[0x2C], "SCRM", 4);
    m[0x30] = s.global_volume;
    m[0x31] = s.speed;
    m[0x32] = s.tempo;
    m[0x33] = s.master_volume;
    for (unsigned c = 0; c < 32; ++c) m[0x40 + c] = c < s.channels ? static_cast<uint8_t>(c % 16) : 0xFF;
    m.insert(m.end(), s.orders.begin(), s.orders.end());
    const size_t ins_table = m.size();
    m.resize(m.size() + 2 * s.instruments + 2 * s.patterns.size());
    const size_t pat_table = ins_table + 2 * s.instruments;
    std::vector<size_t> ins_at;
    for (unsigned i = 0; i < s.instruments; ++i) {
        align(m);
        ins_at.push_back(m.size());
        put16(m, ins_table + 2 * i, static_cast<uint16_t>(m.size() / 16));
        m.resize(m.size() + 0x50, 0);
        m[ins_at.back()] = 1;
        put32(m, ins_at.back() + 0x10, s.sample_length);
        put32(m, ins_at.back() + 0x14, s.loop_begin);
        put32(m, ins_at.back() + 0x18, s.loop_end);
        m[ins_at.back() + 0x1C] = s.default_volume;
        m[ins_at.back() + 0x1F] = s.loop_end ? 1 : 0;
        put16(m, ins_at.back() + 0x20, s.c2spd);
        std::memcpy(&m[ins_at.back() + 0x4C], "SCRS", 4);
    }
    for (size_t p = 0; p < s.patterns.size(); ++p) {
        align(m);
        const size_t start = m.size();
        put16(m, pat_table + 2 * p, static_cast<uint16_t>(start / 16));
        m.resize(m.size() + 2);
        for (unsigned row = 0; row < 64; ++row) {
            for (const auto& c : s.patterns[p]) {
                if (c.row != row) continue;
                uint8_t flag = static_cast<uint8_t>(c.channel & 31);
                if (c.note != 0xFF || c.instrument) flag |= 0x20;
                if (c.volume != 0xFF) flag |= 0x40;
                if (c.command != 0xFF) flag |= 0x80;
                m.push_back(flag);
                if (flag & 0x20) {
                    m.push_back(c.note);
                    m.push_back(c.instrument);
                }
                if (flag & 0x40) m.push_back(c.volume);
                if (flag & 0x80) {
                    m.push_back(c.command);
                    m.push_back(c.info);
                }
            }
            m.push_back(0);
        }
        put16(m, start, static_cast<uint16_t>(m.size() - start));
    }
    for (unsigned i = 0; i < s.instruments; ++i) {
        align(m);
        put16(m, ins_at[i] + 0x0E, static_cast<uint16_t>(m.size() / 16));
        for (uint32_t k = 0; k < s.sample_length; ++k) {
            if (!s.sample_data.empty()) m.push_back(k < s.sample_data.size() ? s.sample_data[k] : 128);
            else m.push_back(static_cast<uint8_t>(128 + ((k * 7) % 64) - 32));
        }
    }
    return m;
}
