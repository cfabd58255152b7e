// PKWARE DCL implode streams, decoded with lookup tables.
//
// The bit stream is read least significant bit first. After the two header bytes every symbol
// begins with a flag bit:
//   0  a literal: the next 8 bits as they stand (literal mode 0), or a Huffman-coded literal
//      (literal mode 1);
//   1  a match: a length code, its extra bits, and, unless the length is the end mark (519),
//      a distance code giving the high 6 bits of (distance - 1), followed by its low bits:
//      2 bits for a match of length 2, otherwise `dictionary` bits (4, 5 or 6).
// Each code is looked up in a table indexed by the next bits of the stream, which holds for
// every bit pattern the symbol it starts with and the number of bits it takes.
#include "archive/explode.h"

#include "archive/dcl_codes.h"

#include <array>
#include <cstring>

namespace {

// A decoding table for a code of at most `Bits` bits: entry = symbol | (code length << 8).
template <unsigned Bits, size_t Symbols>
constexpr std::array<uint16_t, (1u << Bits)> make_table(const std::array<DclCode, Symbols>& codes) {
    std::array<uint16_t, (1u << Bits)> table{};
    for (size_t sym = 0; sym < Symbols; ++sym) {
        unsigned len = codes[sym].length;
        for (unsigned high = 0; high < (1u << (Bits - len)); ++high) {
            table[codes[sym].pattern | (high << len)] = static_cast<uint16_t>(sym | (len << 8));
        }
    }
    return table;
}

constexpr auto kLengthTable = make_table<7>(kDclLengthCodes);
constexpr auto kDistanceTable = make_table<8>(kDclDistanceCodes);
constexpr auto kLiteralTable = make_table<13>(kDclLiteralCodes);

struct Decoder {
    ExplodeRead read;
    ExplodeWrite write;
    ExplodeWork* work;
    void* param;
    uint64_t bits = 0;       // bit buffer, next bit in bit 0
    unsigned count = 0;      // bits held in `bits`
    unsigned padding = 0;    // zero bits added to `bits` after the input ended (the top ones)
    unsigned in_pos = 0;     // next unread byte of work->input
    unsigned in_len = 0;     // bytes held in work->input
    bool ended = false;      // the read source has returned 0
    size_t taken = 0;        // input bytes moved into the bit buffer

    // Tops the bit buffer up to at least 57 bits; past the end of the input, zero bits stand
    // in and are counted in `padding`.
    void refill() {
        if (in_len - in_pos >= 8) {
            uint64_t word;
            std::memcpy(&word, work->input + in_pos, 8);
            unsigned bytes = (63 - count) >> 3;
            bits |= word << count;  // little-endian host: byte order matches the stream
            in_pos += bytes;
            taken += bytes;
            count += bytes * 8;
            return;
        }
        while (count <= 56) {
            if (in_pos == in_len && !ended) {
                in_len = read(work->input, EXPLODE_READ_SIZE, param);
                if (in_len > EXPLODE_READ_SIZE) in_len = EXPLODE_READ_SIZE;
                in_pos = 0;
                if (in_len == 0) ended = true;
            }
            if (in_pos < in_len) {
                bits |= static_cast<uint64_t>(work->input[in_pos++]) << count;
                ++taken;
            } else {
                padding += 8;
            }
            count += 8;
        }
    }

    // True when the bits consumed so far include some that were never in the input.
    bool overran() const { return count < padding; }

    void drop(unsigned n) {
        bits >>= n;
        count -= n;
    }
};

int run(Decoder& d, size_t* consumed) {
    d.work->stop = false;
    d.refill();
    unsigned mode = d.bits & 0xFF;
    unsigned dictionary = (d.bits >> 8) & 0xFF;
    d.drop(16);
    if (d.overran()) return EXPLODE_ABORT;
    if (mode > 1) return EXPLODE_BAD_LITERAL_MODE;
    if (dictionary < 4 || dictionary > 6) return EXPLODE_BAD_DICTIONARY;
    const uint64_t dict_mask = (1u << dictionary) - 1;

    uint8_t* out = d.work->output;
    size_t pos = EXPLODE_BLOCK_SIZE;  // write position in `out`; the first 4 KB is history
    size_t produced = 0;              // bytes of output so far, delivered or not
    int result = EXPLODE_OK;

    for (;;) {
        if (d.count < 32) d.refill();
        if (!(d.bits & 1)) {
            unsigned literal;
            if (mode == 0) {
                literal = (d.bits >> 1) & 0xFF;
                d.drop(9);
            } else {
                uint16_t e = kLiteralTable[(d.bits >> 1) & 0x1FFF];
                literal = e & 0xFF;
                d.drop(1 + (e >> 8));
            }
            if (d.overran()) {
                result = EXPLODE_ABORT;
                break;
            }
            out[pos++] = static_cast<uint8_t>(literal);
            ++produced;
        } else {
            uint16_t e = kLengthTable[(d.bits >> 1) & 0x7F];
            unsigned sym = e & 0xFF;
            d.drop(1 + (e >> 8));
            unsigned extra = kDclLengthExtra[sym];
            unsigned length = kDclLengthBase[sym] + static_cast<unsigned>(d.bits & ((1u << extra) - 1));
            d.drop(extra);
            if (length == kDclEndLength) {
                if (d.overran()) result = EXPLODE_ABORT;
                break;
            }
            uint16_t de = kDistanceTable[d.bits & 0xFF];
            d.drop(de >> 8);
            size_t distance;
            if (length == 2) {
                distance = ((de & 0xFFu) << 2 | (d.bits & 3)) + 1;
                d.drop(2);
            } else {
                distance = ((static_cast<size_t>(de & 0xFF) << dictionary) | (d.bits & dict_mask)) + 1;
                d.drop(dictionary);
            }
            if (d.overran()) {
                result = EXPLODE_ABORT;
                break;
            }
            if (distance > produced) {
                result = EXPLODE_BAD_DATA;
                break;
            }
            uint8_t* dst = out + pos;
            const uint8_t* src = dst - distance;
            if (distance == 1) {
                std::memset(dst, *src, length);
            } else if (distance >= length) {
                std::memcpy(dst, src, length);
            } else if (distance >= 8) {
                // Each 8-byte step reads only bytes already written; the overrun lands in slack.
                for (unsigned i = 0; i < length; i += 8) std::memcpy(dst + i, src + i, 8);
            } else {
                for (unsigned i = 0; i < length; ++i) dst[i] = src[i];
            }
            pos += length;
            produced += length;
        }
        if (pos >= 2 * EXPLODE_BLOCK_SIZE) {
            d.write(out + EXPLODE_BLOCK_SIZE, EXPLODE_BLOCK_SIZE, d.param);
            if (d.work->stop) return EXPLODE_STOPPED;
            std::memmove(out, out + EXPLODE_BLOCK_SIZE, pos - EXPLODE_BLOCK_SIZE);
            pos -= EXPLODE_BLOCK_SIZE;
        }
    }
    if (result == EXPLODE_OK || pos > EXPLODE_BLOCK_SIZE) {
        d.write(out + EXPLODE_BLOCK_SIZE, static_cast<uint16_t>(pos - EXPLODE_BLOCK_SIZE), d.param);
    }
    if (consumed) *consumed = d.taken - (d.count - d.padding) / 8;
    return result;
}

}  // namespace

int explode_measured(ExplodeRead read, ExplodeWrite write, ExplodeWork* work, void* param,
                     size_t* consumed) {
    Decoder d{read, write, work, param};
    return run(d, consumed);
}

const char* explode_result_text(int result) {
    switch (result) {
        case EXPLODE_OK: return "no error";
        case EXPLODE_BAD_DICTIONARY: return "bad dictionary size";
        case EXPLODE_BAD_LITERAL_MODE: return "bad literal mode";
        case EXPLODE_BAD_DATA: return "damaged data";
        case EXPLODE_ABORT: return "the stream ends before its end code";
        case EXPLODE_STOPPED: return "stopped by its output";
        default: return "unknown result";
    }
}

int explode(ExplodeRead read, ExplodeWrite write, ExplodeWork* work, void* param) {
    return explode_measured(read, write, work, param, nullptr);
}

namespace {
struct MemoryStream {
    const uint8_t* data;
    size_t size;
    size_t pos;
    std::vector<uint8_t>* out;
};

unsigned memory_read(uint8_t* buffer, unsigned count, void* param) {
    auto* s = static_cast<MemoryStream*>(param);
    size_t n = s->size - s->pos;
    if (n > count) n = count;
    if (n) std::memcpy(buffer, s->data + s->pos, n);
    s->pos += n;
    return static_cast<unsigned>(n);
}

void memory_write(const uint8_t* block, uint16_t length, void* param) {
    auto* s = static_cast<MemoryStream*>(param);
    s->out->insert(s->out->end(), block, block + length);
}
}  // namespace

int explode_buffer(const uint8_t* data, size_t size, std::vector<uint8_t>& out, size_t* consumed) {
    static thread_local ExplodeWork work;
    MemoryStream s{data, size, 0, &out};
    return explode_measured(memory_read, memory_write, &work, &s, consumed);
}
