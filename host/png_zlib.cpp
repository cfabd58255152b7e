/*
 * Passes the checksum and the compression of PNG data on to zlib.
 */
#include "host/png_deflate.h"

#include <zlib.h>

uint32_t png_crc32(const uint8_t* data, size_t size) {
    return static_cast<uint32_t>(crc32(0, data, static_cast<uInt>(size)));
}

bool png_deflate(const std::vector<uint8_t>& raw, std::vector<uint8_t>& packed) {
    // The buffer starts at zlib's worst case; compress2 lowers packed_size to the bytes used, and
    // the second resize trims to that.
    uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
    packed.resize(packed_size);
    if (compress2(packed.data(), &packed_size, raw.data(), static_cast<uLong>(raw.size()), 6) != Z_OK) return false;
    packed.resize(packed_size);
    return true;
}
