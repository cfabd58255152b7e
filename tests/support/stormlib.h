// StormLib's independent implementation of the PKWARE DCL format, the reference our decoder
// and encoder are checked against. Used only by tests and benchmarks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Compresses with StormLib's low-level encoder: `ascii` selects coded literals, `dictionary`
// is 1024, 2048 or 4096.
std::vector<uint8_t> storm_implode(const std::vector<uint8_t>& data, bool ascii, unsigned dictionary);
// StormLib's SCompImplode: binary literals, the dictionary chosen by the input size.
std::vector<uint8_t> storm_scomp_implode(const std::vector<uint8_t>& data);
// Decodes with StormLib's low-level decoder through its read and write callbacks; returns its
// result code (0 for success).
int storm_explode_stream(const std::vector<uint8_t>& stream, std::vector<uint8_t>& out);
// Decodes with SCompExplode into a buffer of `expected_size`; false when StormLib reports failure.
bool storm_explode(const std::vector<uint8_t>& stream, size_t expected_size, std::vector<uint8_t>& out);
