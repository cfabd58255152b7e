// The encoder works in three passes over the input:
//  1. match finding: for every position, hash chains over 3-byte prefixes (and 2-byte prefixes
//     for length-2 matches, which may reach back only 256 bytes) give, for each match length,
//     the nearest distance that achieves it; a nearer distance never costs more bits;
//  2. a forward shortest-path pass over the bit costs of literals and matches;
//  3. the chosen path is written out, followed by the end code.
// A match of at least kLongMatch bytes is taken as it stands and the positions it covers are not
// expanded: on long runs the choice is all but certain and the search would only cost time.
#include "tools/qpmake/implode.h"

#include <algorithm>
#include <limits>

#include "archive/dcl_codes.h"

namespace {

constexpr unsigned kMaxChain = 1024;
constexpr unsigned kLongMatch = 256;
constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();

unsigned length_symbol(unsigned length) {
    for (unsigned sym = 15;; --sym) {
        if (sym == 0) return length == 2 ? 1 : 0;
        if (sym == 1) continue;
        if (length >= kDclLengthBase[sym]) return sym;
    }
}

struct Costs {
    uint8_t length[kDclMaxMatch + 1];  // bits of the length code and its extra bits
    uint8_t distance_symbol[64];       // bits of each distance code
};

Costs make_costs() {
    Costs c{};
    for (unsigned len = 2; len <= kDclMaxMatch; ++len) {
        unsigned sym = length_symbol(len);
        c.length[len] = static_cast<uint8_t>(kDclLengthCodes[sym].length + kDclLengthExtra[sym]);
    }
    for (unsigned s = 0; s < 64; ++s) c.distance_symbol[s] = kDclDistanceCodes[s].length;
    return c;
}

struct BitWriter {
    std::vector<uint8_t>& out;
    uint32_t bits = 0;
    unsigned count = 0;
    void put(uint32_t value, unsigned n) {
        bits |= value << count;
        count += n;
        while (count >= 8) {
            out.push_back(static_cast<uint8_t>(bits));
            bits >>= 8;
            count -= 8;
        }
    }
    void flush() {
        if (count) out.push_back(static_cast<uint8_t>(bits));
        bits = 0;
        count = 0;
    }
};

void put_length(BitWriter& w, unsigned length) {
    unsigned sym = length_symbol(length);
    w.put(1, 1);
    w.put(kDclLengthCodes[sym].pattern, kDclLengthCodes[sym].length);
    w.put(length - kDclLengthBase[sym], kDclLengthExtra[sym]);
}

}  // namespace

std::vector<uint8_t> implode_buffer(const uint8_t* data, size_t size, unsigned dictionary_bits) {
    if (dictionary_bits < 4 || dictionary_bits > 6) dictionary_bits = 6;
    const size_t window = size_t{64} << dictionary_bits;
    const Costs costs = make_costs();

    auto distance_cost = [&](unsigned length, size_t distance) -> unsigned {
        unsigned low = length == 2 ? 2 : dictionary_bits;
        return costs.distance_symbol[(distance - 1) >> low] + low;
    };

    // Match finding and the shortest path in one forward sweep.
    constexpr unsigned kHash3 = 1u << 15;
    std::vector<uint32_t> head3(kHash3, kNone), head2(1u << 16, kNone);
    std::vector<uint32_t> prev3(size, kNone), prev2(size, kNone);
    std::vector<uint32_t> cost(size + 1, std::numeric_limits<uint32_t>::max());
    std::vector<uint16_t> step_length(size + 1, 0);   // 1 = literal, else the match length
    std::vector<uint16_t> step_distance(size + 1, 0);
    cost[0] = 0;

    auto hash3 = [&](size_t i) {
        uint32_t v = data[i] | (data[i + 1] << 8) | (data[i + 2] << 16);
        return (v * 2654435761u) >> (32 - 15);
    };
    auto insert = [&](size_t i) {
        if (i + 1 < size) {
            uint32_t h2 = data[i] | (data[i + 1] << 8);
            prev2[i] = head2[h2];
            head2[h2] = static_cast<uint32_t>(i);
        }
        if (i + 2 < size) {
            uint32_t h = hash3(i);
            prev3[i] = head3[h];
            head3[h] = static_cast<uint32_t>(i);
        }
    };

    size_t skip_until = 0;  // positions below this lie inside a long match already taken
    for (size_t i = 0; i < size; ++i) {
        if (i < skip_until || cost[i] == std::numeric_limits<uint32_t>::max()) {
            insert(i);
            continue;
        }
        const uint32_t here = cost[i];
        auto relax = [&](size_t to, uint32_t c, unsigned length, size_t distance) {
            if (c < cost[to]) {
                cost[to] = c;
                step_length[to] = static_cast<uint16_t>(length);
                step_distance[to] = static_cast<uint16_t>(distance);
            }
        };
        relax(i + 1, here + 9, 1, 0);

        const size_t limit = std::min<size_t>(kDclMaxMatch, size - i);
        if (limit >= 2) {
            // Length 2: the nearest earlier occurrence within 256 bytes.
            uint32_t h2 = data[i] | (data[i + 1] << 8);
            uint32_t j = head2[h2];
            if (j != kNone && i - j <= 256) {
                relax(i + 2, here + 1 + costs.length[2] + distance_cost(2, i - j), 2, i - j);
            }
        }
        unsigned best = 2;
        if (limit >= 3) {
            unsigned chain = 0;
            for (uint32_t j = head3[hash3(i)]; j != kNone && i - j <= window && chain < kMaxChain;
                 j = prev3[j], ++chain) {
                if (data[j + best] != data[i + best] || data[j] != data[i]) continue;
                unsigned len = 0;
                while (len < limit && data[j + len] == data[i + len]) ++len;
                if (len <= best) continue;
                const size_t distance = i - j;
                const uint32_t base = here + 1 + distance_cost(len, distance);
                for (unsigned l = best + 1; l <= len; ++l) relax(i + l, base + costs.length[l], l, distance);
                best = len;
                if (best == limit) break;
            }
        }
        insert(i);
        if (best >= kLongMatch) skip_until = i + best;
    }

    // Walk the path back from the end, then write it forwards.
    std::vector<std::pair<uint16_t, uint16_t>> path;
    for (size_t at = size; at > 0;) {
        path.emplace_back(step_length[at], step_distance[at]);
        at -= step_length[at];
    }
    std::reverse(path.begin(), path.end());

    std::vector<uint8_t> out;
    out.reserve(size / 2 + 16);
    out.push_back(0);
    out.push_back(static_cast<uint8_t>(dictionary_bits));
    BitWriter w{out};
    size_t pos = 0;
    for (auto [length, distance] : path) {
        if (length == 1) {
            w.put(static_cast<uint32_t>(data[pos]) << 1, 9);
        } else {
            put_length(w, length);
            unsigned low = length == 2 ? 2 : dictionary_bits;
            size_t d = distance - 1;
            unsigned sym = static_cast<unsigned>(d >> low);
            w.put(kDclDistanceCodes[sym].pattern, kDclDistanceCodes[sym].length);
            w.put(static_cast<uint32_t>(d & ((1u << low) - 1)), low);
        }
        pos += length;
    }
    put_length(w, kDclEndLength);
    w.flush();
    return out;
}
