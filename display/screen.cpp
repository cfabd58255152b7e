#include "display/screen.h"

#include "pc/machine.h"
#include "pc/vga_ports.h"
#include "startup/memory.h"
#include "startup/state.h"

const Chipset chipset_table[kChipsets] = {
    {'0', "WD Paradise", 0x005F},           {'1', "VESA BIOS", 0x4F02},
    {'2', "Trident", 0x005D},               {'3', "Tseng ET4000 compatible", 0x002E},
    {'4', "Video Seven", 0x0067},           {'5', "ATI", 0x0062},
    {'6', "Ahead A", 0x0061},               {'7', "Ahead B", 0x0061},
    {'8', "Diamond SpeedStar 24", 0x002E},  {'9', "STB", 0x002E},
    {'A', "NCR", 0x005F},                   {'B', "Tseng ET3000 compatible", 0x002E},
    {'C', "Everex", 0x0000},                {'D', "Oak", 0x0053},
    {'E', "Chips & Technologies", 0x0079},  {'F', "Realtek", 0x0026},
    {'G', "S3 80x/865/911", 0x0069},        {'H', "Cirrus Logic, AVGA", 0x005F},
    {'I', "MX-68010", 0x0059},              {'J', "Primus P-2000", 0x002D},
    {'K', "Avance AL-2101", 0x002A},        {'L', "old Compaq", 0x002E},
    {'M', "MX-86010 version 2.0", 0x005E},
};

uint8_t vesa_bank_step = 0;
uint8_t* text_buffer = nullptr;

bool screen_areas_init() {
    text_buffer = data_area(kTextBuffer);
    return text_buffer != nullptr;
}
uint8_t vesa_current_bank = 0;

void vesa_mode_info(uint8_t* info) {
    Regs r{.ax = 0x4F01, .cx = 0x0100};
    uint16_t seg, off;
    pc_far(info, &seg, &off);
    r.es = seg;
    r.di = off;
    pc_int(0x10, r);
}
uint8_t decoder_current_bank = 0;

void screen_reset() {
    vesa_bank_step = 0;
    text_buffer = nullptr;
    vesa_current_bank = 0;
    decoder_current_bank = 0;
}

namespace {

constexpr uint16_t kSeq = kVgaSeqIndex, kGc = kVgaGcIndex, kCrtc = kVgaCrtcIndex, kMiscRead = kVgaMiscRead,
                   kMiscWrite = kVgaMiscWrite;

void misc_bit5(bool set) {
    uint8_t misc = pc_in(kMiscRead);
    pc_out(kMiscWrite, static_cast<uint8_t>(set ? misc | 0x20 : misc & ~0x20));
}

void tseng_et4000(uint8_t n) {
    pc_out(0x3BF, 0x03);
    pc_out(0x3D8, 0xA0);
    pc_out(0x3CD, static_cast<uint8_t>((n & 0x0F) * 0x11));
}

void vesa_select(uint8_t n) {
    if (vesa_bank_step == 0) {
        // The 256-byte mode information block; needed once a run, as the step is kept.
        uint8_t* info = data_area(256);
        if (!info) return;
        vesa_mode_info(info);
        unsigned granularity = info[4] | (info[5] << 8);
        if (granularity == 0) granularity = 4;
        vesa_bank_step = static_cast<uint8_t>(64 / granularity);
    }
    if (n == vesa_current_bank) return;
    vesa_current_bank = n;
    Regs r{.ax = 0x4F05, .bx = 0x0000, .dx = static_cast<uint16_t>(n * vesa_bank_step)};
    pc_int(0x10, r);
}

}  // namespace

uint8_t read_reg(uint16_t index_port, uint8_t index) {
    pc_out(index_port, index);
    return pc_in(static_cast<uint16_t>(index_port + 1));
}

void write_reg(uint16_t index_port, uint8_t index, uint8_t value) {
    pc_out(index_port, index);
    pc_out(static_cast<uint16_t>(index_port + 1), value);
}

void set_bios_mode(uint8_t m) {
    Regs r{.ax = m};
    pc_int(0x10, r);
}

void bios_write_string(const char* text, unsigned length, unsigned row, unsigned column, uint8_t colour) {
    // The BIOS reads the text from es:bp, so it goes to conventional memory first.
    uint8_t* buffer = text_buffer;
    if (!buffer || length > kTextBuffer) return;
    for (unsigned i = 0; i < length; ++i) buffer[i] = static_cast<uint8_t>(text[i]);
    Regs r{.ax = 0x1301, .bx = colour, .cx = static_cast<uint16_t>(length),
           .dx = static_cast<uint16_t>((row << 8) | column)};
    uint16_t seg, off;
    pc_far(buffer, &seg, &off);
    r.es = seg;
    r.bp = off;
    pc_int(0x10, r);
}

void set_graphics_mode() {
    Regs r;
    if (chipset_index == kChipsetEverex) {  // its own call, whatever mode number is stored
        r.ax = 0x0070;
        r.bx = 0x0030;
    } else {
        r.ax = mode_number;
        r.bx = 0x0101;
    }
    pc_int(0x10, r);
}

// Each row does exactly what its chipset's own bank-switching sequence does; a read-modify-
// write keeps the bits the chipset's formula names.
void select_bank(uint8_t n) {
    switch (chipset_index) {
        case kChipsetParadise:
        case kChipsetCirrus: write_reg(kGc, 0x09, static_cast<uint8_t>(n * 16)); break;
        case kChipsetVesa: vesa_select(n); break;
        case kChipsetTrident:
            write_reg(kGc, 0x06, read_reg(kGc, 0x06) | 0x04);
            (void)read_reg(kSeq, 0x0B);
            write_reg(kSeq, 0x0E, n ^ 0x02);
            break;
        case kChipsetEt4000:
        case kChipsetSpeedStar24:
        case kChipsetStb: tseng_et4000(n); break;
        case kChipsetVideo7: {
            write_reg(kSeq, 0x06, 0xEA);
            write_reg(kSeq, 0xF9, n & 1);
            uint8_t f6 = read_reg(kSeq, 0xF6);
            write_reg(kSeq, 0xF6, static_cast<uint8_t>((f6 & 0xF0) | (n & 0x0C) | ((n & 0x0C) >> 2)));
            misc_bit5(n & 2);
            break;
        }
        case kChipsetAti: {
            uint8_t old = read_reg(0x1CE, 0xB2);
            write_reg(0x1CE, 0xB2, static_cast<uint8_t>((old & 0xE1) | (n << 1)));
            break;
        }
        case kChipsetAheadA: {
            write_reg(kGc, 0x0F, 0x20);
            misc_bit5(n & 1);
            pc_out(kVgaGcData, 0x00);
            uint8_t high = pc_in(0x3D0);
            pc_outw(0x3CF, static_cast<uint16_t>(((high & 0xF8) | (n >> 1)) << 8));
            break;
        }
        case kChipsetAheadB:
            write_reg(kGc, 0x0F, 0x20);
            write_reg(kGc, 0x0D, static_cast<uint8_t>((n << 4) | n));
            break;
        case kChipsetNcr: write_reg(kSeq, 0x18, static_cast<uint8_t>(n << 2)); break;
        case kChipsetEt3000: pc_out(0x3CD, static_cast<uint8_t>(0x40 | ((n & 7) << 3) | (n & 7))); break;
        case kChipsetEverex: {
            uint8_t sr8 = read_reg(kSeq, 0x08);
            write_reg(kSeq, 0x08, static_cast<uint8_t>((sr8 & 0x7F) | ((n & 1) << 7)));
            misc_bit5(!(n & 2));
            break;
        }
        case kChipsetOak: pc_out(0x3DF, static_cast<uint8_t>((n & 0x0F) * 0x11)); break;
        case kChipsetChips:
            pc_outw(0x46E8, 0x001E);
            pc_outw(0x103, 0x0080);
            pc_outw(0x46E8, 0x000E);
            write_reg(0x3D6, 0x10, static_cast<uint8_t>(n << 2));
            break;
        case kChipsetRealtek:
        case kChipsetAvance: pc_out(0x3D7, n); break;
        case kChipsetS3:
            write_reg(kCrtc, 0x38, 0x48);
            write_reg(kCrtc, 0x31, read_reg(kCrtc, 0x31) | 0x09);
            write_reg(kCrtc, 0x35, n);
            write_reg(kCrtc, 0x38, 0x00);
            break;
        case kChipsetMx68010: write_reg(kSeq, 0xC5, n); break;
        case kChipsetPrimus: pc_out(0x3D6, n); break;
        case kChipsetCompaq: write_reg(kGc, 0x45, static_cast<uint8_t>(n * 16)); break;
        case kChipsetMx86010:
            write_reg(kSeq, 0xA7, 0x87);
            write_reg(kSeq, 0xC5, n);
            write_reg(kSeq, 0xA7, 0x00);
            break;
        default: break;  // an unknown chipset: drawing stays in bank 0
    }
}

void select_bank_cached(uint8_t n) {
    if (n == decoder_current_bank) return;
    decoder_current_bank = n;
    select_bank(n);
}

void clear_frame_buffer() {
    static const uint8_t zeros[4096] = {};
    for (uint8_t bank = 0; bank < 5; ++bank) {
        select_bank(bank);
        for (uint32_t off = 0; off < 0x10000; off += sizeof zeros)
            pc_write(linear(kWindowSegment, static_cast<uint16_t>(off)), zeros, sizeof zeros);
    }
}

void display_off() {
    Regs r{.ax = 0x1201, .bx = 0x0036};
    pc_int(0x10, r);
}

void display_on() {
    Regs r{.ax = 0x1200, .bx = 0x0036};
    pc_int(0x10, r);
}

void wait_vertical_retrace() {
    while (pc_in(0x3DA) & 0x08) {
    }
    while (!(pc_in(0x3DA) & 0x08)) {
    }
}

void frame_write(uint32_t offset, const uint8_t* src, uint32_t length) {
    uint8_t bank = static_cast<uint8_t>(offset >> 16);
    uint32_t window = offset & 0xFFFF;
    select_bank(bank);
    while (length) {
        uint32_t n = 0x10000 - window;
        if (n > length) n = length;
        pc_write(linear(kWindowSegment, 0) + window, src, n);
        src += n;
        length -= n;
        window += n;
        if (window == 0x10000 && length) {
            window = 0;
            select_bank(++bank);
        }
    }
}

FramePen frame_pen(uint32_t linear_offset) {
    FramePen pen{static_cast<uint8_t>(linear_offset >> 16 > 0xFF ? 0xFF : linear_offset >> 16),
                 linear_offset & 0xFFFF};
    if (pen.bank < kFrameBanks) select_bank(pen.bank);
    return pen;
}

void pen_skip(FramePen& pen, uint32_t count) {
    pen.offset += count;
    while (pen.offset > 0xFFFF) {
        pen.offset -= 0x10000;
        if (pen.bank < 0xFF) ++pen.bank;
        if (pen.bank < kFrameBanks) select_bank(pen.bank);
    }
}

void pen_put(FramePen& pen, uint8_t colour) {
    if (pen.bank < kFrameBanks) pc_poke(linear(kWindowSegment, 0) + pen.offset, colour);
    pen_skip(pen, 1);
}

uint8_t pen_get(FramePen& pen) {
    uint8_t value = pen.bank < kFrameBanks ? pc_peek(linear(kWindowSegment, 0) + pen.offset) : 0;
    pen_skip(pen, 1);
    return value;
}
