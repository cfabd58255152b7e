#include "display/chipset_screen.h"

#include <iterator>
#include <string>

#include "display/screen.h"
#include "input/keyboard.h"
#include "pc/machine.h"
#include "pc/services.h"
#include "pc/svga.h"
#include "pc/vga_ports.h"

namespace {

// Pads with spaces or cuts to exactly `length` characters, so a write also blanks what stood in
// its field before.
void write(const std::string& text, unsigned length, unsigned row, unsigned column, uint8_t colour) {
    std::string padded = text;
    padded.resize(length, ' ');
    bios_write_string(padded.data(), length, row, column, colour);
}

// The card's video BIOS carries its mark.
bool rom_has(const SvgaCard& card) {
    for (unsigned i = 0; i < kRomMarkCompared; ++i)
        if (pc_peek(kVideoBios + card.rom_mark_at + i) != static_cast<uint8_t>(card.rom_mark[i])) return false;
    return true;
}

// Bit 0 of the miscellaneous output register tells whether the CRTC answers at its colour or its
// monochrome address.
uint16_t crtc_port() { return (pc_in(kVgaMiscRead) & 1) ? kVgaCrtcIndex : kVgaMonoCrtcIndex; }

}  // namespace

const char* detect_chipset() {
    // Trident: SR 0Eh reads back with bit 1 inverted.
    write_reg(kVgaSeqIndex, kTridentModeSr, 0x00);
    const uint16_t saved = pc_inw(kVgaSeqData);
    pc_outw(kVgaSeqData, 0x0000);
    // Zero was written, so reading kTridentBankInvert here shows the inversion at work;
    // select_bank cancels it with the same constant.
    const uint8_t low = pc_inw(kVgaSeqData) & 0x0F;
    pc_outw(kVgaSeqData, saved);
    if (low == kTridentBankInvert) return svga_card(SvgaChip::Trident).detected_as;
    if (rom_has(svga_card(SvgaChip::Paradise))) return svga_card(SvgaChip::Paradise).detected_as;
    if (rom_has(svga_card(SvgaChip::AheadA))) return svga_card(SvgaChip::AheadA).detected_as;
    // Tseng: the segment select keeps what is written to it.
    const uint8_t old = pc_in(kTsengSegmentSelect);
    pc_out(kTsengSegmentSelect, 0x55);
    const uint8_t back = pc_in(kTsengSegmentSelect);
    // The old value goes back before the comparison, so it is restored whichever way the test
    // turns out.
    pc_out(kTsengSegmentSelect, old);
    if (back == 0x55) {
        const uint16_t crtc = crtc_port();
        // Both Tseng chips pass the segment test, and this register tells them apart. Its low four
        // bits are flipped, and only an ET4000 is taken to keep the flip: if it held 00h, 0Fh is
        // written and must read back as 0Fh.
        const uint8_t r33 = read_reg(crtc, kEt4000ExtendedStartCr);
        write_reg(crtc, kEt4000ExtendedStartCr, r33 ^ 0x0F);
        const uint8_t after = read_reg(crtc, kEt4000ExtendedStartCr);
        write_reg(crtc, kEt4000ExtendedStartCr, r33);
        return svga_card(after == (r33 ^ 0x0F) ? SvgaChip::Et4000 : SvgaChip::Et3000).detected_as;
    }
    const uint16_t crtc = crtc_port();
    const uint8_t r1f = read_reg(crtc, kRealtekIdCr);
    write_reg(crtc, kRealtekIdCr, r1f);
    if (read_reg(crtc, kRealtekIdCr) == kRealtekId) return svga_card(SvgaChip::Realtek).detected_as;
    return nullptr;
}

namespace {

// Each chipset's label on the screen, in the order of chipset_table; the Cirrus Logic row takes
// two cells. The cells fill three columns top to bottom, at offsets 0, 19 and 40 of a
// 57-character row, as many rows as they need.
struct Label {
    const char* cell;
    const char* more;  // a second cell, or null
};
constexpr Label kLabel[] = {
    {"0. WD PARADiSE", nullptr},   {"1. VESA", nullptr},         {"2. TRiDENT", nullptr},
    {"3. ET-4000 COMP.", nullptr}, {"4. ViDEO 7", nullptr},      {"5. ATi", nullptr},
    {"6. AHEAD A", nullptr},       {"7. AHEAD B", nullptr},      {"8. DiAMOND S.S.24", nullptr},
    {"9. STB", nullptr},           {"A. NCR", nullptr},          {"B. ET-3000 COMP.", nullptr},
    {"C. EVEREX", nullptr},        {"D. OAK", nullptr},          {"E. CHiPS & TECH", nullptr},
    {"F. REALTEK", nullptr},       {"G. S3 80x/865/911", nullptr}, {"H. CiRRUS LOGiC", "H. AVGA"},
    {"i. MX-68010", nullptr},      {"J. PRiMUS P-2000", nullptr}, {"K. AVANCE AL-2101", nullptr},
    {"L. OLD COMPAQ", nullptr},    {"M. MX-86010 v2.0", nullptr},
};
static_assert(std::size(kLabel) == kChipsets, "every row of chipset_table has its label here");

constexpr unsigned kMenuColumns = 3;
constexpr unsigned kColumnAt[kMenuColumns] = {0, 19, 40};
constexpr unsigned kMenuWidth = 57;
constexpr unsigned kMenuTop = 18;  // the first row of the list
constexpr unsigned kEscRow = 27;   // the way out, below it, above the frame's last row

constexpr unsigned menu_cells() {
    unsigned n = 0;
    for (const Label& l : kLabel) n += l.more ? 2 : 1;
    return n;
}
constexpr unsigned kMenuCells = menu_cells();
constexpr unsigned kMenuRows = (kMenuCells + kMenuColumns - 1) / kMenuColumns;
static_assert(kMenuTop + kMenuRows <= kEscRow, "the list has room for nine rows of three above the way out");

}  // namespace

bool choose_chipset(uint8_t* index, uint16_t* mode) {
    write("DETECTED:", 20, 12, 4, 5);
    const char* name = detect_chipset();
    if (name) write(name, 20, 12, 15, 2);
    Regs r{.ax = service(kVideoVesa, kVesaCurrentMode)};
    pc_int(kIntVideo, r);
    if (lo(r.ax) == kVesaAnswer) {
        write("VESA COMPATiBLE SVGA", 20, 13, 15, 2);
        // The mode information of mode 100h, in the 256-byte buffer the strings use too.
        uint8_t* info = text_buffer;
        vesa_mode_info(info);
        if (info[2] != 0x07)  // window A attributes: it must be readable and writable
            write("VESA HIBA! EGY M\x8FSIK VESA DRIVER KELL, VAGY NE V\x8FLASSZ VESA M\xA2" "DOT!", 66, 15, 5, 1);
    } else if (!name) {
        write("ISMERETLEN SVGA", 20, 12, 16, 2);
    }
    write("V\x8FLASZD KI A VGA K\x8FRTY\x8F" "D: ", 26, 17, 4, 5);
    const char* cells[kMenuCells];
    unsigned count = 0;
    for (const Label& l : kLabel) {
        cells[count++] = l.cell;
        if (l.more) cells[count++] = l.more;
    }
    for (unsigned row = 0; row < kMenuRows; ++row) {
        std::string line;
        for (unsigned column = 0; column < kMenuColumns; ++column) {
            const unsigned cell = column * kMenuRows + row;
            line.resize(kColumnAt[column], ' ');
            if (cell < kMenuCells) line += cells[cell];
        }
        write(line, kMenuWidth, kMenuTop + row, 10, 2);
    }
    write("ESC. VISSZA A DOS-BA !", 22, kEscRow, 28, 1);
    for (;;) {
        const Key k = read_key();
        if (k.character == 0x1B) {
            set_bios_mode(0x03);
            return false;
        }
        // A row's key, a letter in either case.
        const uint8_t c = k.character >= 'a' && k.character <= 'z' ? k.character - 'a' + 'A' : k.character;
        unsigned chosen = 0;
        while (chosen < kChipsets && chipset_table[chosen].key != c) ++chosen;
        if (chosen < kChipsets) {
            *index = static_cast<uint8_t>(chosen);
            *mode = chipset_table[chosen].mode_number;
            return true;
        }
    }
}
