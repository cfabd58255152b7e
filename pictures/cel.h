// Cels: small pictures named in texts, found in the cel directory and drawn from the archive
// with pixel value 0 transparent.
//
// A cel stream is an Autodesk Animator CEL image: a 32-byte header (width at offset 2,
// height at offset 4), a 768-byte palette that is not used, then width x height pixels.
#pragma once

#include <cstdint>

// `text` points just behind a 0FDh byte. Returns the cel directory entry named by the
// characters up to the first '.', or nullptr when there is none (a name longer than 8
// characters finds nothing); `after` receives the text position behind the name and the four
// characters from the '.' on. End bytes (0, 1Ah) and line ends are never skipped.
const uint8_t* find_cel(const uint8_t* text, const uint8_t** after);

// Decompresses the cel of directory `entry` and draws it with its top-left corner at (x, y).
void draw_cel(const uint8_t* entry, unsigned x, unsigned y);

// The drawing state back to its value at program load.
void cel_reset();
// Readies the sink for a cel whose top-left corner is at (x, y).
void cel_sink_begin(unsigned x, unsigned y);
// The write sink that draws a cel as its bytes arrive.
void cel_screen_sink(const uint8_t* block, uint16_t length, void* param);
