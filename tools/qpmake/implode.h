// Encoder for the PKWARE DCL implode format, used by the issue builder. It writes uncoded
// literals; the dictionary size is 1, 2 or 4 KB (4, 5 or 6 distance bits, 6 by default, the
// size every stream of an issue uses). The parse is optimal for the format's fixed codes:
// every position's cheapest way to the end is found over all matches the window offers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

std::vector<uint8_t> implode_buffer(const uint8_t* data, size_t size, unsigned dictionary_bits = 6);
