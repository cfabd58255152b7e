// The fixed codes of the PKWARE DCL implode format, shared by the decoder and the builder's
// encoder.
//
// Each code is given as runs of code lengths, one byte a run: the low nibble is the length,
// the high nibble plus one is how many consecutive symbols have it. Codes are canonical
// (shorter codes first, then by symbol) and are sent first bit first with every bit inverted.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

inline constexpr uint8_t kDclLengthRuns[] = {2, 35, 36, 53, 38, 23};
inline constexpr uint8_t kDclDistanceRuns[] = {2, 20, 53, 230, 247, 151, 248};
inline constexpr uint8_t kDclLiteralRuns[] = {
    11,  124, 8,   7,   28,  7,   188, 13,  76,  4,   10,  8,   12,  10,  12,  10,  8,   23,  8,
    9,   7,   6,   7,   8,   7,   6,   55,  8,   23,  24,  12,  11,  7,   9,   11,  12,  6,   7,
    22,  5,   7,   24,  6,   11,  9,   6,   7,   22,  7,   11,  38,  7,   9,   8,   25,  11,  8,
    11,  9,   12,  8,   12,  5,   38,  5,   38,  5,   11,  7,   5,   6,   21,  6,   10,  53,  8,
    7,   24,  10,  27,  44,  253, 253, 253, 252, 252, 252, 13,  12,  45,  12,  45,  12,  61,  12,
    45,  44,  173};

// Match length = base + extra bits, by length symbol; length 519 marks the end of the stream.
inline constexpr uint16_t kDclLengthBase[16] = {3, 2, 4, 5, 6, 7, 8, 9, 10, 12, 16, 24, 40, 72, 136, 264};
inline constexpr uint8_t kDclLengthExtra[16] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
inline constexpr unsigned kDclEndLength = 519;
inline constexpr unsigned kDclMaxMatch = 518;

struct DclCode {
    uint16_t pattern;  // the code's bits in the order they are sent, first bit in bit 0
    uint8_t length;    // bits in the code
};

template <size_t Symbols, size_t Runs>
constexpr std::array<DclCode, Symbols> dcl_codes(const uint8_t (&runs)[Runs]) {
    std::array<uint8_t, Symbols> length{};
    size_t n = 0;
    for (uint8_t run : runs) {
        for (unsigned i = 0; i <= (run >> 4u) && n < Symbols; ++i) length[n++] = run & 15u;
    }
    std::array<DclCode, Symbols> codes{};
    unsigned code = 0;
    for (unsigned len = 1; len <= 15; ++len) {
        for (size_t sym = 0; sym < Symbols; ++sym) {
            if (length[sym] != len) continue;
            unsigned pattern = 0;
            for (unsigned i = 0; i < len; ++i) pattern |= (((code >> (len - 1 - i)) & 1u) ^ 1u) << i;
            codes[sym] = DclCode{static_cast<uint16_t>(pattern), static_cast<uint8_t>(len)};
            ++code;
        }
        code <<= 1;
    }
    return codes;
}

inline constexpr auto kDclLengthCodes = dcl_codes<16>(kDclLengthRuns);
inline constexpr auto kDclDistanceCodes = dcl_codes<64>(kDclDistanceRuns);
inline constexpr auto kDclLiteralCodes = dcl_codes<256>(kDclLiteralRuns);
