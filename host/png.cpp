/*
 * Turns a rendered frame into a PNG held whole in memory, then hands the bytes to one file write.
 * The rows are flattened to RGB with a filter byte each, compressed, and wrapped in chunks that
 * carry a length and a checksum.
 */
#include "host/png.h"

#include "base/files.h"
#include "host/png_deflate.h"

namespace {

void put32be(std::vector<uint8_t>& out, uint32_t v) {
    // Most significant byte first, as PNG wants it: 640 goes out as 00 00 02 80.
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

void chunk(std::vector<uint8_t>& out, const char type[4], const std::vector<uint8_t>& data) {
    put32be(out, static_cast<uint32_t>(data.size()));
    // The checksum covers the type and the data but not the length, so the start is noted here; an
    // index stays good when the vector reallocates.
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    put32be(out, png_crc32(out.data() + start, out.size() - start));
}

}  // namespace

bool write_png(const std::string& path, const Frame& f, std::string& error) {
    std::vector<uint8_t> raw;
    raw.reserve(size_t{f.height} * (1 + 3 * f.width));
    for (unsigned y = 0; y < f.height; ++y) {
        raw.push_back(0);  // no filter
        for (unsigned x = 0; x < f.width; ++x) {
            uint32_t p = f.pixels[size_t{y} * f.width + x];
            raw.push_back(static_cast<uint8_t>(p >> 16));
            raw.push_back(static_cast<uint8_t>(p >> 8));
            raw.push_back(static_cast<uint8_t>(p));
        }
    }
    std::vector<uint8_t> packed;
    if (!png_deflate(raw, packed)) {
        error = path + ": compression failed";
        return false;
    }

    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    put32be(header, f.width);
    put32be(header, f.height);
    header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB, deflate, no filter, no interlace
    chunk(png, "IHDR", header);
    chunk(png, "IDAT", packed);
    chunk(png, "IEND", {});
    return write_file_replacing(path, png.data(), png.size(), error);
}
