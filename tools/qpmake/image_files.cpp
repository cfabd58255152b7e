/*
 * Builds image files as byte vectors: complete PCX and PNG files, and the header and palette of a
 * cel without its pixels. The PCX and cel layouts are filled in byte by byte, low byte first,
 * while PNG encoding is left to libpng.
 */
#include "tools/qpmake/image_files.h"

#include <png.h>

#include <cstring>

#include <cstddef>

std::vector<uint8_t> pcx_file(unsigned width, unsigned height, const std::vector<uint8_t>& pixels,
                              const uint8_t palette8[768]) {
    std::vector<uint8_t> f(128, 0);
    auto put16 = [&](size_t at, unsigned v) {
        f[at] = static_cast<uint8_t>(v);
        f[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    f[0] = 0x0A;
    f[1] = 5;
    f[2] = 1;
    f[3] = 8;
    // The corner is inclusive, so a width of 640 is stored as 639; the opposite corner stays at 0.
    put16(8, width - 1);
    put16(10, height - 1);
    put16(12, width);  // the resolution field: 640 keeps the 640x480 mode, 320 selects mode 13h
    put16(14, height);
    f[65] = 1;
    put16(66, width);
    put16(68, 1);
    for (unsigned y = 0; y < height; ++y) {
        const uint8_t* row = pixels.data() + size_t{y} * width;
        for (unsigned x = 0; x < width;) {
            unsigned run = 1;
            while (x + run < width && run < 63 && row[x + run] == row[x]) ++run;
            // A byte of 0xC0 or more reads as a count, so a lone 0xC8 becomes C1 C8, while a lone
            // 0x12 stays as it is and five of them become C5 12.
            if (run > 1 || row[x] >= 0xC0) f.push_back(static_cast<uint8_t>(0xC0 | run));
            f.push_back(row[x]);
            x += run;
        }
    }
    // The palette is found by counting 769 bytes back from the end, so nothing may follow it.
    f.push_back(0x0C);
    f.insert(f.end(), palette8, palette8 + 768);
    return f;
}

std::vector<uint8_t> cel_start(unsigned width, unsigned height, const std::vector<uint8_t>& palette6) {
    std::vector<uint8_t> f;
    // Room for the pixels is reserved but not filled, so appending them needs no reallocation.
    f.reserve(32 + palette6.size() + size_t{width} * height);
    f.resize(32);
    f[0] = 0x19;
    f[1] = 0x91;
    f[2] = static_cast<uint8_t>(width);
    f[3] = static_cast<uint8_t>(width >> 8);
    f[4] = static_cast<uint8_t>(height);
    f[5] = static_cast<uint8_t>(height >> 8);
    f[10] = 8;
    const uint32_t size = width * height;
    for (int k = 0; k < 4; ++k) f[12 + k] = static_cast<uint8_t>(size >> (8 * k));
    f.insert(f.end(), palette6.begin(), palette6.end());
    return f;
}

std::vector<uint8_t> png_file(unsigned width, unsigned height, const std::vector<uint8_t>& pixels, bool alpha,
                              const uint8_t* colormap) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = colormap ? (alpha ? PNG_FORMAT_RGBA_COLORMAP : PNG_FORMAT_RGB_COLORMAP) : (alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB);
    if (colormap) image.colormap_entries = 256;
    png_alloc_size_t size = 0;
    std::vector<uint8_t> out;
    // This call only measures and the next one writes; a row stride of 0 means rows without
    // padding. If either fails, the result is empty.
    if (!png_image_write_get_memory_size(image, size, 0, pixels.data(), 0, colormap)) return out;
    out.resize(size);
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, colormap)) return {};
    out.resize(size);
    return out;
}
