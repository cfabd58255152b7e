// The two pieces of a PNG file that depend on the build: zlib's checksum and compression where
// zlib is, stored (uncompressed) deflate blocks in the browser build, which has none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

uint32_t png_crc32(const uint8_t* data, size_t size);

// The zlib stream of `raw` for the image data; false when it cannot be made.
bool png_deflate(const std::vector<uint8_t>& raw, std::vector<uint8_t>& packed);
