// Layout of the program file the reader opens and the builder writes (see docs/FORMAT.md).
//
//   MZ header   kHeaderSize bytes; its page count covers header and load image only
//   load image  a real-mode stub that prints one line and ends, then at kDirectoryOffset the
//               data directory and the chunks it names (the built-in data)
//   archive     from the end of the load image to the end of the file
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/le.h"

namespace layout {

constexpr uint32_t kHeaderSize = 512;         // 32 paragraphs

// The real-mode stub at the start of every load image the builder writes, in either layout:
// under DOS the file prints its message and ends instead of running the magazine data as code.
//   push cs / pop ds / mov dx, 000Eh (the message) / mov ah, 09h / int 21h / mov ax, 4C01h / int 21h
constexpr uint8_t kStubCode[] = {0x0E, 0x1F, 0xBA, 0x0E, 0x00, 0xB4, 0x09, 0xCD,
                                 0x21, 0xB8, 0x01, 0x4C, 0xCD, 0x21};
constexpr char kStubMessage[] = "This is a Quillorpost magazine issue: read it with the qp67 reader.\r\n$";
static_assert(sizeof kStubCode == 0x0E, "the stub's message follows its code, where its mov dx points");
constexpr uint32_t kDirectoryOffset = 0x100;  // in the load image
constexpr char kDirectoryMagic[8] = {'Q', 'P', '6', '7', 'D', 'A', 'T', 'A'};
constexpr uint16_t kDirectoryVersion = 1;
constexpr uint32_t kDirectoryHeaderSize = 16;  // magic, version, count, reserved
constexpr uint32_t kDirectoryEntrySize = 12;   // tag, offset (in the load image), size
constexpr uint32_t kMaxLoadImage = 0x70000;    // what fits in conventional memory with room to run

constexpr unsigned kMenuLines = 487;   // item indices 0 .. 486
constexpr unsigned kMenuLineBytes = 33;  // 31 glyph bytes and CR LF
constexpr unsigned kMenuGlyphs = 31;
constexpr unsigned kCelEntrySize = 16;
constexpr unsigned kCelKeySize = 12;
constexpr unsigned kMaxCels = 64;
constexpr uint32_t kMaxArticle = 65535;  // the article buffer keeps one byte for the end 0

// Fixed stream table: eight 32-bit little-endian fields, then the file names, each ending in 0.
enum FixedStream : unsigned {
    kBackOffset = 0,
    kBackground = 1,
    kCelBank = 2,
    kTitle1 = 3,
    kTitle2 = 4,
    kModule1 = 5,
    kModule2 = 6,
    kIntro = 7,
    kFixedFields = 8,
};
constexpr const char* kFileNames[] = {"QP#67.EXE",    "QP#67_1.S3M",  "QP#67_2.S3M",
                                      "QP#67.CFG",    "QP67CIKK.000", "QPPIC000.PCX"};
constexpr unsigned kFileNameCount = 6;
// The two save-name templates and where a save writes the item's three digits into them.
constexpr unsigned kArticleTemplate = 4, kArticleDigitsAt = 9;
constexpr unsigned kPictureTemplate = 5, kPictureDigitsAt = 5;

// Chunk tags of the data directory.
constexpr char kTagStreams[4] = {'S', 'T', 'R', 'M'};  // fixed stream table and file names
constexpr char kTagOffsets[4] = {'A', 'R', 'T', 'O'};  // article offset table, 487 x u32
constexpr char kTagKinds[4] = {'K', 'I', 'N', 'D'};    // item-kind table, 487 bytes
constexpr char kTagCels[4] = {'C', 'E', 'L', 'D'};     // cel directory, 16 bytes an entry
constexpr char kTagMenu[4] = {'M', 'E', 'N', 'U'};     // menu text, then one 0 byte
constexpr char kTagFont[4] = {'F', 'O', 'N', 'T'};     // 256 glyphs of 8x16, CWI-2 order
constexpr char kTagButtons[4] = {'B', 'U', 'T', 'N'};  // the button image store
constexpr char kTagPalette[4] = {'P', 'A', 'L', 'B'};  // the background palette, 6-bit
constexpr char kTagCursors[4] = {'C', 'U', 'R', 'S'};  // four 16x16 cursor shapes
constexpr char kTagCover[4] = {'C', 'O', 'V', 'R'};    // the cover screen: 80x25 text cells
constexpr char kTagMusicText[4] = {'M', 'U', 'S', 'T'};   // the music menu's text, 0-terminated
constexpr char kTagMusicFlags[4] = {'M', 'U', 'S', 'F'};  // 20 bytes: 1 marks a choice line
constexpr char kTagMusicMessage[4] = {'M', 'U', 'S', 'M'};  // the reproach, 0-terminated
constexpr char kTagName[4] = {'N', 'A', 'M', 'E'};  // the magazine's name, CWI-2, 0-terminated
constexpr unsigned kMaxNameGlyphs = 21;             // what fits before "page" in the header

constexpr uint32_t kFontSize = 4096;
constexpr uint32_t kButtonStoreSize = 34160;

// The seven buttons of the bar: x, image width, and the store offsets of the released and the
// pressed image (each in the cel layout, kButtonHeight rows, drawn with its top-left corner at
// (x, kButtonBarY)), in the order previous page, next page, back, music, save, quit, colour.
// A button's hit area is its image without the top row and the leftmost column.
struct ButtonLook {
    unsigned x, width;
    uint32_t released, pressed;
};
constexpr unsigned kButtonHeight = 35;
constexpr unsigned kButtonBarY = 429;
constexpr ButtonLook kButtonLooks[7] = {
    {62, 35, 0x0000, 0x07E9}, {138, 36, 0x4E52, 0x565E}, {203, 35, 0x3E80, 0x4669}, {271, 35, 0x759E, 0x7D87},
    {338, 62, 0x5E6A, 0x6A04}, {424, 52, 0x2A08, 0x3444}, {499, 73, 0x0FD2, 0x1CED},
};
// The buttons in the order their images lie in the store, each released then pressed:
// previous, colour, quit, back, next, save, music.
constexpr unsigned kButtonStoreOrder[7] = {0, 6, 5, 2, 1, 4, 3};
constexpr uint32_t kCelHeaderSize = 800;  // 32 bytes of header, then a 768-byte palette
constexpr bool button_store_tiles() {
    uint32_t at = 0;
    for (unsigned b : kButtonStoreOrder) {
        const ButtonLook& look = kButtonLooks[b];
        if (look.released != at) return false;
        at += kCelHeaderSize + look.width * kButtonHeight;
        if (look.pressed != at) return false;
        at += kCelHeaderSize + look.width * kButtonHeight;
    }
    return at == kButtonStoreSize;
}
static_assert(button_store_tiles());
constexpr uint32_t kPaletteSize = 768;
constexpr uint32_t kCursorShapesSize = 4 * 256;
constexpr uint32_t kCoverSize = 4000;

enum ItemKind : uint8_t { kKindNone = 0, kKindArticle = 1, kKindPicture = 2 };

using ::get16;
using ::get32;
using ::put16;
using ::put32;

}  // namespace layout
