// The picture files the builder writes, as the reader takes them.
#pragma once

#include <cstdint>
#include <vector>

// A PCX file: 8 bits, one plane, run-length coded rows, the 256-colour palette behind a 0Ch
// byte, and the width in the resolution field (640 keeps the 640x480 mode, 320 selects mode 13h).
std::vector<uint8_t> pcx_file(unsigned width, unsigned height, const std::vector<uint8_t>& pixels,
                              const uint8_t palette8[768]);

// The start of a cel: its 32-byte header (the mark 19h 91h, width, height, 8 bits a pixel, the
// pixel count) and its 6-bit palette; width x height pixels follow, 0 transparent.
std::vector<uint8_t> cel_start(unsigned width, unsigned height, const std::vector<uint8_t>& palette6);

// A PNG file of `width` x `height` pixels: RGB (or RGBA) bytes when `colormap` is null, else
// 8-bit indices into `colormap`'s 256 colours (RGB, or RGBA, whose alpha goes into the file).
// Empty when libpng refuses.
std::vector<uint8_t> png_file(unsigned width, unsigned height, const std::vector<uint8_t>& pixels, bool alpha,
                              const uint8_t* colormap = nullptr);
