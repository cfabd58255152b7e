// Streams of the implode format written symbol by symbol, to make streams the encoder would never
// write: hand-picked matches, bad distances, outputs far larger than any source.
#pragma once

#include <cstdint>
#include <vector>

#include "archive/dcl_codes.h"

struct HandStream {
    std::vector<uint8_t> out{0x00, 0x06};
    uint32_t bits = 0;
    unsigned count = 0;
    void put(uint32_t v, unsigned n) {
        bits |= v << count;
        count += n;
        while (count >= 8) {
            out.push_back(static_cast<uint8_t>(bits));
            bits >>= 8;
            count -= 8;
        }
    }
    void literal(uint8_t c) { put(uint32_t{c} << 1, 9); }
    void length(unsigned len) {
        unsigned sym = 0;
        for (unsigned s = 0; s < 16; ++s) {
            unsigned top = kDclLengthBase[s] + (1u << kDclLengthExtra[s]);
            if (len >= kDclLengthBase[s] && len < top) sym = s;
        }
        put(1, 1);
        put(kDclLengthCodes[sym].pattern, kDclLengthCodes[sym].length);
        put(len - kDclLengthBase[sym], kDclLengthExtra[sym]);
    }
    void match(unsigned len, unsigned distance) {
        length(len);
        unsigned d = distance - 1, low = len == 2 ? 2 : 6;
        put(kDclDistanceCodes[d >> low].pattern, kDclDistanceCodes[d >> low].length);
        put(d & ((1u << low) - 1), low);
    }
    std::vector<uint8_t> end() {
        length(kDclEndLength);
        if (count) out.push_back(static_cast<uint8_t>(bits));
        return out;
    }
};
