// Finding the issue's built-in data in a load image that has no data directory: the layout
// of the stored issue's own program file, where code and data lie at places nobody wrote
// down. Every piece is recognised by its content (see docs/FORMAT.md, "The stored layout"):
//
//   fixed stream table   the six file names, with the eight values in front of them
//   article offsets      487 values with the menu's shape: empty cover column and heading rows,
//                        increasing offsets that start at the first stream
//   item kinds           487 bytes that are 0 exactly where the offset is 0
//   cel directory        16-byte entries from "UJ      .CEL" at relative offset 2
//   menu text            487 lines of 31 bytes and CR LF, then a 0
//   font, button store   the best of a scoring search, taken only when it wins clearly
//
//   music menu text      15 lines framed 54 columns wide, MUSIC.CEL on line 4, bullets on 9-11;
//                        its choice flags the 20 bytes that mark those lines
//   music menu message   the reproach word for word, in its colour marks
//   cursor shapes        1,024 bytes in the four shapes' colours, the arrow's tip top-left
//   cover screen         the 4,000 bytes where attributes run on as a text screen's do
//
// A piece of the screens is reported as missing when no candidate fits clearly.
#pragma once

#include <cstddef>
#include <cstdint>

#include "data/issue_data.h"

// What the locator may read behind the load image to check what it found. `read` fills `n`
// bytes from archive offset `offset` and returns false when they are not all there; without
// it (null) nothing behind the image is checked, not even the archive's length.
struct ArchiveProbe {
    uint64_t size = 0;  // bytes from the end of the load image to the end of the file
    bool (*read)(void* context, uint64_t offset, uint8_t* dst, unsigned n) = nullptr;
    void* context = nullptr;
};

// Pieces the locator did not find, one bit each.
enum MissingPiece : unsigned {
    kMissingFont = 1u << 0,
    kMissingButtons = 1u << 1,
    kMissingCursors = 1u << 2,
    kMissingCover = 1u << 3,
    kMissingMusicText = 1u << 4,  // the music menu's text and its choice lines
    kMissingMusicMessage = 1u << 5,
};
constexpr unsigned kMissingPieceCount = 6;
// Not a piece that can be lent: the cel directory is damaged (cut short before the cel bank's
// last cel, or holding entries that are not cel keys), so the cels it lost are not drawn.
constexpr unsigned kCelDirectoryDamaged = 1u << 6;
// "font", "button images", ... for piece number i (0 .. kMissingPieceCount - 1).
const char* missing_piece_name(unsigned i);

// Fills `out` from a load image without a data directory, checking the finds against
// `archive`. Returns nullptr on success, with `*missing` the pieces left unfound; else a
// one-line reason.
const char* issue_data_locate(const uint8_t* image, size_t image_size, const ArchiveProbe& archive,
                              IssueData* out, unsigned* missing);

// Scores of the content searches, for the tests: the best and second-best candidate.
struct SearchScore {
    long best_at = -1;  // offset in the image, -1 when no candidate
    unsigned best = 0, second = 0;
};
SearchScore font_search(const uint8_t* image, size_t image_size);
SearchScore button_store_search(const uint8_t* image, size_t image_size);

// The data directory when the image has one (nothing is then missing), else the locator.
const char* issue_data_find(const uint8_t* image, size_t image_size, const ArchiveProbe& archive,
                            IssueData* out, unsigned* missing);
