// The SVGA chipsets: the program's chipset table (the selection screen's rows) and the
// modelled cards that answer them, with the ports, registers and bits each one banks with
// and what the first run's detection recognises it by. The program's driver and the card
// model both read this one table; a chipset is a row here, its bank sequence in
// `select_bank` (display/screen.cpp) and where its card keeps the bank in
// `vga_update_window` (pc/vga.cpp).
#pragma once

#include <cstdint>
#include <iterator>
#include <string>

// The modelled cards.
enum class SvgaChip : uint8_t {
    Paradise, Vesa, Trident, Et4000, Video7, Ati, AheadA, AheadB, Ncr, Et3000, Everex, Oak,
    ChipsTech, Realtek, S3, Cirrus, Mx68010, Primus, Avance, Compaq, Mx86010,
};

// The rows of the chipset table, in the order of the selection screen's keys: 0-9, then letters.
enum ChipsetRow : uint8_t {
    kChipsetParadise,
    kChipsetVesa,
    kChipsetTrident,
    kChipsetEt4000,
    kChipsetVideo7,
    kChipsetAti,
    kChipsetAheadA,
    kChipsetAheadB,
    kChipsetSpeedStar24,
    kChipsetStb,
    kChipsetNcr,
    kChipsetEt3000,
    kChipsetEverex,
    kChipsetOak,
    kChipsetChips,
    kChipsetRealtek,
    kChipsetS3,
    kChipsetCirrus,
    kChipsetMx68010,
    kChipsetPrimus,
    kChipsetAvance,
    kChipsetCompaq,
    kChipsetMx86010,
    kChipsetRowsEnd,  // one past the last row
};

// The BIOS calls that set the 640x480x256 mode: AX = the row's mode number, BX = kModeSetBx
// (for the VESA row, AX = 4F02h sets mode 101h; for the others AH = 0 and AL is the mode).
// The Everex sets it with its own call, whatever mode number is stored.
constexpr uint16_t kVesaSetModeCall = 0x4F02;
constexpr uint16_t kVesaMode640x480 = 0x0101;
constexpr uint16_t kModeSetBx = kVesaMode640x480;
constexpr uint16_t kEverexModeCall = 0x0070, kEverexModeBx = 0x0030;

struct Chipset {
    char key;              // the selection screen's key
    const char* name;
    uint16_t mode_number;  // the value set_graphics_mode hands to the BIOS
    SvgaChip card;         // the modelled card that answers the row
};
constexpr Chipset chipset_table[] = {
    {'0', "WD Paradise", 0x005F, SvgaChip::Paradise},
    {'1', "VESA BIOS", kVesaSetModeCall, SvgaChip::Vesa},
    {'2', "Trident", 0x005D, SvgaChip::Trident},
    {'3', "Tseng ET4000 compatible", 0x002E, SvgaChip::Et4000},
    {'4', "Video Seven", 0x0067, SvgaChip::Video7},
    {'5', "ATI", 0x0062, SvgaChip::Ati},
    {'6', "Ahead A", 0x0061, SvgaChip::AheadA},
    {'7', "Ahead B", 0x0061, SvgaChip::AheadB},
    {'8', "Diamond SpeedStar 24", 0x002E, SvgaChip::Et4000},
    {'9', "STB", 0x002E, SvgaChip::Et4000},
    {'A', "NCR", 0x005F, SvgaChip::Ncr},
    {'B', "Tseng ET3000 compatible", 0x002E, SvgaChip::Et3000},
    {'C', "Everex", 0x0000, SvgaChip::Everex},  // the mode number is not used
    {'D', "Oak", 0x0053, SvgaChip::Oak},
    {'E', "Chips & Technologies", 0x0079, SvgaChip::ChipsTech},
    {'F', "Realtek", 0x0026, SvgaChip::Realtek},
    {'G', "S3 80x/865/911", 0x0069, SvgaChip::S3},
    {'H', "Cirrus Logic, AVGA", 0x005F, SvgaChip::Cirrus},
    {'I', "MX-68010", 0x0059, SvgaChip::Mx68010},
    {'J', "Primus P-2000", 0x002D, SvgaChip::Primus},
    {'K', "Avance AL-2101", 0x002A, SvgaChip::Avance},
    {'L', "old Compaq", 0x002E, SvgaChip::Compaq},
    {'M', "MX-86010 version 2.0", 0x005E, SvgaChip::Mx86010},
};
// How many there are: counted here alone, from the table.
constexpr unsigned kChipsets = std::size(chipset_table);
static_assert(kChipsetRowsEnd == kChipsets, "every row of chipset_table has its name in ChipsetRow");

// What the video BIOS ROM at C000:0000 carries on some cards: the detection compares the
// first kRomMarkCompared bytes of a mark at its offset.
constexpr uint32_t kVideoBios = 0xC0000;
constexpr unsigned kRomMarkCompared = 4;

// A modelled card: its --svga name, the BIOS mode that sets its 640x480x256 mode, the ROM
// mark it carries and the name the detection gives it (nullptr where there is none).
struct SvgaCard {
    SvgaChip chip;
    const char* option;
    uint8_t bios_mode;  // AL of the BIOS call (AH = 0); 0 for the VESA card, set by 4F02h
    const char* rom_mark;
    uint16_t rom_mark_at;
    const char* detected_as;
};
constexpr SvgaCard kSvgaCardTable[] = {
    {SvgaChip::Vesa, "vesa", 0, nullptr, 0, nullptr},
    {SvgaChip::Paradise, "paradise", 0x5F, "VGA=", 0x7D, "PARADiSE SVGA"},
    {SvgaChip::Trident, "trident", 0x5D, nullptr, 0, "TRiDENT SVGA"},
    {SvgaChip::Et4000, "et4000", 0x2E, nullptr, 0, "TSENG ET-4000 SVGA"},
    {SvgaChip::Et3000, "et3000", 0x2E, nullptr, 0, "TSENG ET-3000 SVGA"},
    {SvgaChip::Video7, "video7", 0x67, nullptr, 0, nullptr},
    {SvgaChip::Ati, "ati", 0x62, nullptr, 0, nullptr},
    {SvgaChip::AheadA, "ahead-a", 0x61, "AHEAD", 0x25, "AHEAD SVGA"},
    {SvgaChip::AheadB, "ahead-b", 0x61, "AHEAD", 0x25, "AHEAD SVGA"},
    {SvgaChip::Ncr, "ncr", 0x5F, nullptr, 0, nullptr},
    {SvgaChip::Everex, "everex", kEverexModeCall & 0xFF, nullptr, 0, nullptr},
    {SvgaChip::Oak, "oak", 0x53, nullptr, 0, nullptr},
    {SvgaChip::ChipsTech, "chips", 0x79, nullptr, 0, nullptr},
    {SvgaChip::Realtek, "realtek", 0x26, nullptr, 0, "REALTEK SVGA"},
    {SvgaChip::S3, "s3", 0x69, nullptr, 0, nullptr},
    {SvgaChip::Cirrus, "cirrus", 0x5F, nullptr, 0, nullptr},
    {SvgaChip::Mx68010, "mx68010", 0x59, nullptr, 0, nullptr},
    {SvgaChip::Primus, "primus", 0x2D, nullptr, 0, nullptr},
    {SvgaChip::Avance, "avance", 0x2A, nullptr, 0, nullptr},
    {SvgaChip::Compaq, "compaq", 0x2E, nullptr, 0, nullptr},
    {SvgaChip::Mx86010, "mx86010", 0x5E, nullptr, 0, nullptr},
};
constexpr unsigned kSvgaCards = std::size(kSvgaCardTable);

// No card has two rows. (A card without one is found where a chipset row names it:
// chipset_modes_agree below fails.)
constexpr bool every_card_once() {
    for (unsigned chip = 0; chip < kSvgaCards; ++chip) {
        unsigned rows = 0;
        for (const SvgaCard& c : kSvgaCardTable) rows += static_cast<unsigned>(c.chip) == chip;
        if (rows != 1) return false;
    }
    return true;
}
static_assert(every_card_once(), "a card of SvgaChip has one row in kSvgaCardTable");

constexpr const SvgaCard& svga_card(SvgaChip chip) {
    for (const SvgaCard& c : kSvgaCardTable)
        if (c.chip == chip) return c;
    return kSvgaCardTable[0];
}

// Every row's mode number is its card's BIOS mode, but for the VESA call and the Everex's own.
constexpr bool chipset_modes_agree() {
    for (const Chipset& row : chipset_table) {
        if (row.card == SvgaChip::Vesa || row.card == SvgaChip::Everex) continue;
        if (row.mode_number != svga_card(row.card).bios_mode) return false;
    }
    return true;
}
static_assert(chipset_modes_agree());

// The card for a `--svga` name; false for an unknown name.
bool svga_chip_from_name(const std::string& name, SvgaChip* chip);
// The accepted names, "vesa, paradise, ...", for help texts.
const char* svga_chip_names();

// ---- The bank registers ----
// GC, SR and CR are the graphics controller, sequencer and CRT controller (pc/vga_ports.h);
// each value is a register index there. The miscellaneous output register's bit 5 (the odd/
// even page bit) is a bank bit on some cards.
constexpr uint8_t kMiscPageBit = 0x20;

// WD Paradise, Cirrus Logic (AVGA): GC 09h, the bank in 4 KB units.
constexpr uint8_t kParadiseBankGc = 0x09;
// Old Compaq: GC 45h, likewise in 4 KB units.
constexpr uint8_t kCompaqBankGc = 0x45;
// Trident: GC 06h bit 2 is set first, SR 0Bh read (it switches SR 0Eh to its new meaning),
// then SR 0Eh takes the bank with bit 1 inverted; read back, SR 0Eh shows bit 1 inverted too,
// which is how the detection knows the card.
constexpr uint8_t kTridentGcMisc = 0x06, kTridentGcMiscBit = 0x04;
constexpr uint8_t kTridentVersionSr = 0x0B;
constexpr uint8_t kTridentModeSr = 0x0E, kTridentBankInvert = 0x02;
// Tseng ET4000: the key (3BFh <- 03h, 3D8h <- A0h) opens the segment select at 3CDh, which
// takes the bank in both nibbles. The ET3000 has the same port, bit 6 set and the bank in bits
// 0-2 and 3-5. Only the ET4000 has CR 33h, which tells the two apart.
constexpr uint16_t kTsengSegmentSelect = 0x3CD;
constexpr uint16_t kHerculesCompat = 0x3BF, kTsengModeControl = 0x3D8;
constexpr uint8_t kTsengKeyHercules = 0x03, kTsengKeyMode = 0xA0;
constexpr uint8_t kEt3000SegmentBit = 0x40;
constexpr uint8_t kEt4000ExtendedStartCr = 0x33;
// Video Seven: SR 06h <- EAh enables the extensions; SR F9h holds bank bit 0, the misc
// output's page bit bank bit 1, SR F6h bits 2-3 bank bits 2-3 (written to its bits 0-1 too).
constexpr uint8_t kVideo7EnableSr = 0x06, kVideo7EnableKey = 0xEA;
constexpr uint8_t kVideo7BankSr = 0xF9, kVideo7PageSr = 0xF6;
// ATI: extended register B2h (index at 1CEh, data at 1CFh) holds the bank in bits 1-4.
constexpr uint16_t kAtiIndex = 0x1CE, kAtiData = 0x1CF;
constexpr uint8_t kAtiBankReg = 0xB2, kAtiBankKeep = 0xE1;
// Ahead: GC 0Fh <- 20h enables the extensions. Ahead A: the misc page bit is bank bit 0, the
// bank's high bits are read at 3D0h and written as the high byte of a 16-bit write to GC
// data. Ahead B: GC 0Dh holds the bank in both nibbles.
constexpr uint8_t kAheadEnableGc = 0x0F, kAheadEnableKey = 0x20;
constexpr uint16_t kAheadBankHigh = 0x3D0;
constexpr uint8_t kAheadBankGc = 0x0D;
// NCR: SR 18h, the bank in bits 2-5.
constexpr uint8_t kNcrBankSr = 0x18;
// Everex: SR 08h bit 7 is bank bit 0, the misc page bit bank bit 1, stored inverted.
constexpr uint8_t kEverexBankSr = 0x08, kEverexBankBit = 0x80;
// Oak: 3DFh, the bank in both nibbles.
constexpr uint16_t kOakBank = 0x3DF;
// Chips & Technologies: setup mode (46E8h <- 1Eh), the extended enable at 103h (80h), back
// out of setup (46E8h <- 0Eh); then extended register 10h (index 3D6h, data 3D7h) takes the
// bank in bits 2-5.
constexpr uint16_t kCtSetupControl = 0x46E8, kCtGlobalEnable = 0x103;
constexpr uint16_t kCtSetupEnter = 0x001E, kCtSetupLeave = 0x000E, kCtEnableExtended = 0x0080;
constexpr uint8_t kCtSetupBit = 0x10, kCtExtendedBit = 0x80;
constexpr uint16_t kCtIndex = 0x3D6, kCtData = 0x3D7;
constexpr uint8_t kCtBankReg = 0x10;
// Realtek, Avance: the bank at 3D7h; the Realtek's CR 1Fh reads its identification.
constexpr uint16_t kRealtekBank = 0x3D7;
constexpr uint8_t kRealtekIdCr = 0x1F, kRealtekId = 0x2A;
// Primus: the bank at 3D6h.
constexpr uint16_t kPrimusBank = 0x3D6;
// S3: CR 38h <- 48h unlocks the extended registers; CR 31h bits 0 and 3 enable the bank in CR
// 35h; CR 38h <- 0 locks them again.
constexpr uint8_t kS3LockCr = 0x38, kS3UnlockKey = 0x48;
constexpr uint8_t kS3MemoryCr = 0x31, kS3BankEnable = 0x09;
constexpr uint8_t kS3BankCr = 0x35, kS3ExtendedCr = 0x30;  // CR 30h on: locked until unlocked
// MX-68010, MX-86010: SR C5h; the MX-86010 takes it only while SR A7h holds 87h.
constexpr uint8_t kMxBankSr = 0xC5;
constexpr uint8_t kMxUnlockSr = 0xA7, kMxUnlockKey = 0x87;
