// The stored issue's own layout of a program file: no data directory, the built-in data lying
// among code at places of its own, an MZ header of 0x21 paragraphs. The builder writes it
// from a program file of our layout so the reader's locator can be tried on files whose
// layout it does not know in advance (see docs/FORMAT.md).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Where one piece of built-in data ended up, as a byte range of the whole file.
struct StoredPiece {
    std::string tag;  // the data directory's tag of the piece: STRM, ARTO, KIND, CELD, MENU, FONT, BUTN
    uint32_t at = 0;
    uint32_t size = 0;
};

// Rewrites `program` (our layout, as `pack_issue` writes it) into the stored layout: the same
// archive behind a load image in which code-like filler surrounds the fixed stream table and
// file names, the two item tables, the cel directory, the menu text, the font and the button
// store, in an order and at places chosen by `seed`. Returns false with a reason when
// `program` is not a program file of our layout. `pieces`, when given, receives where each
// piece lies.
bool write_stored_layout(const std::vector<uint8_t>& program, uint32_t seed, std::vector<uint8_t>& out,
                         std::string& error, std::vector<StoredPiece>* pieces = nullptr);
