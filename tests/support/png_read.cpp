/*
 * Decodes a PNG by walking its chunks, joining the compressed data and inflating it in one call,
 * then packs each pixel as 0xRRGGBB. On failure the frame may already hold the new width and
 * height.
 */
#include "tests/support/png_read.h"

#include <cstring>
#include <zlib.h>

#include "tests/support/issue_fixture.h"

bool read_png(const std::string& path, Frame& f) {
    auto data = file_bytes(path);
    if (data.size() < 8 || std::memcmp(data.data(), "\x89PNG\r\n\x1a\n", 8) != 0) return false;
    std::vector<uint8_t> idat;
    size_t at = 8;
    // PNG numbers are big-endian.
    auto be32 = [&](size_t p) { return uint32_t{data[p]} << 24 | uint32_t{data[p + 1]} << 16 | uint32_t{data[p + 2]} << 8 | data[p + 3]; };
    while (at + 12 <= data.size()) {
        uint32_t length = be32(at);
        std::string type(data.begin() + static_cast<long>(at + 4), data.begin() + static_cast<long>(at + 8));
        const uint8_t* body = data.data() + at + 8;
        if (type == "IHDR") {
            f.width = be32(at + 8);
            f.height = be32(at + 12);
        } else if (type == "IDAT") {
            // One zlib stream may be spread over several IDAT chunks, so they are joined before
            // inflating.
            idat.insert(idat.end(), body, body + length);
        }
        // The 12 bytes are the length, type and checksum fields around the body.
        at += 12 + length;
    }
    // Each row has a filter byte before its pixels: 2 by 2 pixels take 2 * (1 + 6) = 14 bytes.
    std::vector<uint8_t> raw(size_t{f.height} * (1 + 3 * f.width));
    uLongf size = raw.size();
    // An exact size match also turns away other pixel formats, such as RGBA or grey.
    if (uncompress(raw.data(), &size, idat.data(), idat.size()) != Z_OK || size != raw.size()) return false;
    f.pixels.resize(size_t{f.width} * f.height);
    for (unsigned y = 0; y < f.height; ++y) {
        const uint8_t* row = raw.data() + y * (1 + 3 * f.width);
        if (row[0] != 0) return false;
        for (unsigned x = 0; x < f.width; ++x)
            f.pixels[y * f.width + x] = uint32_t{row[1 + 3 * x]} << 16 | uint32_t{row[2 + 3 * x]} << 8 | row[3 + 3 * x];
    }
    return true;
}
