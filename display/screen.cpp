/*
 * Drives the card through BIOS calls and its own registers, and gives the drawing code a flat
 * frame buffer on top of a 64 KB window. select_bank maps a bank in the way chipset_index asks
 * for; frame_write and the pen methods split linear offsets into bank and window offset and call
 * it as they cross over. The selected bank is state of the card shared by these methods, so a pen
 * is good only until something else selects a bank. screen_areas_init must have provided
 * text_buffer before BIOS strings can appear.
 */
#include "display/screen.h"

#include "pc/machine.h"
#include "pc/services.h"
#include "pc/svga.h"
#include "pc/vga_ports.h"
#include "startup/memory.h"
#include "startup/state.h"

uint8_t vesa_bank_step = 0;
uint8_t* text_buffer = nullptr;

bool screen_areas_init() {
    text_buffer = data_area(kTextBuffer);
    return text_buffer != nullptr;
}
uint8_t vesa_current_bank = 0;

void vesa_mode_info(uint8_t* info) {
    Regs r{.ax = service(kVideoVesa, kVesaModeInfo), .cx = kVesaMode640x400};
    uint16_t seg, off;
    pc_far(info, &seg, &off);
    r.es = seg;
    r.di = off;
    pc_int(kIntVideo, r);
}
uint8_t decoder_current_bank = 0;

// A zero step makes the next vesa_select read the mode information again.
void screen_reset() {
    vesa_bank_step = 0;
    text_buffer = nullptr;
    vesa_current_bank = 0;
    decoder_current_bank = 0;
}

namespace {

constexpr uint16_t kSeq = kVgaSeqIndex, kGc = kVgaGcIndex, kCrtc = kVgaCrtcIndex, kMiscRead = kVgaMiscRead,
                   kMiscWrite = kVgaMiscWrite;

// The register is read at one port and written at another. The remaining bits are written back as
// read, because they control other things, such as the clock and sync polarity.
void misc_bit5(bool set) {
    uint8_t misc = pc_in(kMiscRead);
    pc_out(kMiscWrite, static_cast<uint8_t>(set ? misc | kMiscPageBit : misc & ~kMiscPageBit));
}

// The two key writes must come first, as they open the extended registers. Multiplying by 11h puts
// the bank in both halves, one for writing and one for reading: bank 3 gives 33h.
void tseng_et4000(uint8_t n) {
    pc_out(kHerculesCompat, kTsengKeyHercules);
    pc_out(kTsengModeControl, kTsengKeyMode);
    pc_out(kTsengSegmentSelect, static_cast<uint8_t>((n & 0x0F) * 0x11));
}

void vesa_select(uint8_t n) {
    if (vesa_bank_step == 0) {
        // The 256-byte mode information block; needed once a run, as the step is kept.
        uint8_t* info = data_area(256);
        // Without memory no bank is switched, and the step stays 0, so the next call tries again.
        if (!info) return;
        vesa_mode_info(info);
        unsigned granularity = info[4] | (info[5] << 8);
        if (granularity == 0) granularity = 4;
        // The window is positioned in units of its granularity, in KB: 4 gives a step of 16, so
        // bank 3 is position 48; 64 gives a step of 1.
        vesa_bank_step = static_cast<uint8_t>(64 / granularity);
    }
    // The card is taken to start in bank 0, so a first request for bank 0 makes no window call.
    if (n == vesa_current_bank) return;
    vesa_current_bank = n;
    Regs r{.ax = service(kVideoVesa, kVesaWindow), .bx = 0x0000, .dx = static_cast<uint16_t>(n * vesa_bank_step)};
    pc_int(kIntVideo, r);
}

}  // namespace

uint8_t read_reg(uint16_t index_port, uint8_t index) {
    pc_out(index_port, index);
    return pc_in(static_cast<uint16_t>(index_port + 1));
}

// The index stays selected afterwards. detect_chipset and the Ahead A row of select_bank rely on
// this when they access the data port directly.
void write_reg(uint16_t index_port, uint8_t index, uint8_t value) {
    pc_out(index_port, index);
    pc_out(static_cast<uint16_t>(index_port + 1), value);
}

void set_bios_mode(uint8_t m) {
    Regs r{.ax = service(kVideoSetMode, m)};
    pc_int(kIntVideo, r);
}

void bios_write_string(const char* text, unsigned length, unsigned row, unsigned column, uint8_t colour) {
    // The BIOS reads the text from es:bp, so it goes to conventional memory first.
    uint8_t* buffer = text_buffer;
    // A string that does not fit, or a missing buffer, writes nothing at all.
    if (!buffer || length > kTextBuffer) return;
    for (unsigned i = 0; i < length; ++i) buffer[i] = static_cast<uint8_t>(text[i]);
    Regs r{.ax = service(kVideoWriteString, kWriteStringMoveCursor), .bx = colour, .cx = static_cast<uint16_t>(length),
           .dx = static_cast<uint16_t>((row << 8) | column)};
    uint16_t seg, off;
    pc_far(buffer, &seg, &off);
    r.es = seg;
    r.bp = off;
    pc_int(kIntVideo, r);
}

void set_graphics_mode() {
    Regs r;
    if (chipset_index == kChipsetEverex) {  // its own call, whatever mode number is stored
        r.ax = kEverexModeCall;
        r.bx = kEverexModeBx;
    } else {
        r.ax = mode_number;
        r.bx = kModeSetBx;
    }
    pc_int(kIntVideo, r);
}

// Each row does exactly what its chipset's own bank-switching sequence does; a read-modify-
// write keeps the bits the chipset's formula names.
void select_bank(uint8_t n) {
    switch (chipset_index) {
        case kChipsetParadise:
        case kChipsetCirrus: write_reg(kGc, kParadiseBankGc, static_cast<uint8_t>(n * 16)); break;
        case kChipsetVesa: vesa_select(n); break;
        case kChipsetTrident:
            write_reg(kGc, kTridentGcMisc, read_reg(kGc, kTridentGcMisc) | kTridentGcMiscBit);
            (void)read_reg(kSeq, kTridentVersionSr);
            // The version register read before this is done for its effect on the card, and its
            // value is dropped. The XOR cancels the bit that the chip inverts.
            write_reg(kSeq, kTridentModeSr, n ^ kTridentBankInvert);
            break;
        case kChipsetEt4000:
        case kChipsetSpeedStar24:
        case kChipsetStb: tseng_et4000(n); break;
        case kChipsetVideo7: {
            write_reg(kSeq, kVideo7EnableSr, kVideo7EnableKey);
            write_reg(kSeq, kVideo7BankSr, n & 1);
            uint8_t f6 = read_reg(kSeq, kVideo7PageSr);
            // The bank number is spread over three registers: bit 0 and bit 1 go elsewhere, and
            // bits 2 and 3 are stored here twice. Bank 4 gives 5 in the low half.
            write_reg(kSeq, kVideo7PageSr, static_cast<uint8_t>((f6 & 0xF0) | (n & 0x0C) | ((n & 0x0C) >> 2)));
            misc_bit5(n & 2);
            break;
        }
        case kChipsetAti: {
            uint8_t old = read_reg(kAtiIndex, kAtiBankReg);
            write_reg(kAtiIndex, kAtiBankReg, static_cast<uint8_t>((old & kAtiBankKeep) | (n << 1)));
            break;
        }
        case kChipsetAheadA: {
            write_reg(kGc, kAheadEnableGc, kAheadEnableKey);
            misc_bit5(n & 1);
            pc_out(kVgaGcData, 0x00);
            uint8_t high = pc_in(kAheadBankHigh);
            // Bit 0 of the bank went to the page bit above, and the rest goes into the low three
            // bits of the high byte. The word write sends that byte to the port after the data
            // port.
            pc_outw(kVgaGcData, static_cast<uint16_t>(((high & 0xF8) | (n >> 1)) << 8));
            break;
        }
        case kChipsetAheadB:
            write_reg(kGc, kAheadEnableGc, kAheadEnableKey);
            write_reg(kGc, kAheadBankGc, static_cast<uint8_t>((n << 4) | n));
            break;
        case kChipsetNcr: write_reg(kSeq, kNcrBankSr, static_cast<uint8_t>(n << 2)); break;
        case kChipsetEt3000:
            // The bank fills two three-bit fields: bank 4 gives 24h, plus the fixed segment bit.
            pc_out(kTsengSegmentSelect, static_cast<uint8_t>(kEt3000SegmentBit | ((n & 7) << 3) | (n & 7)));
            break;
        case kChipsetEverex: {
            uint8_t sr8 = read_reg(kSeq, kEverexBankSr);
            write_reg(kSeq, kEverexBankSr, static_cast<uint8_t>((sr8 & ~kEverexBankBit) | ((n & 1) << 7)));
            // The page bit works inverted here: it is set for banks 0 and 1 and clear for 2 and 3.
            misc_bit5(!(n & 2));
            break;
        }
        case kChipsetOak: pc_out(kOakBank, static_cast<uint8_t>((n & 0x0F) * 0x11)); break;
        case kChipsetChips:
            // The extended registers are enabled only within setup mode, so these three writes
            // keep their order and precede the bank write.
            pc_outw(kCtSetupControl, kCtSetupEnter);
            pc_outw(kCtGlobalEnable, kCtEnableExtended);
            pc_outw(kCtSetupControl, kCtSetupLeave);
            write_reg(kCtIndex, kCtBankReg, static_cast<uint8_t>(n << 2));
            break;
        case kChipsetRealtek:
        case kChipsetAvance: pc_out(kRealtekBank, n); break;
        case kChipsetS3:
            // The bank registers are opened with the key, changed, then closed again by the final
            // zero.
            write_reg(kCrtc, kS3LockCr, kS3UnlockKey);
            write_reg(kCrtc, kS3MemoryCr, read_reg(kCrtc, kS3MemoryCr) | kS3BankEnable);
            write_reg(kCrtc, kS3BankCr, n);
            write_reg(kCrtc, kS3LockCr, 0x00);
            break;
        case kChipsetMx68010: write_reg(kSeq, kMxBankSr, n); break;
        case kChipsetPrimus: pc_out(kPrimusBank, n); break;
        case kChipsetCompaq: write_reg(kGc, kCompaqBankGc, static_cast<uint8_t>(n * 16)); break;
        case kChipsetMx86010:
            write_reg(kSeq, kMxUnlockSr, kMxUnlockKey);
            write_reg(kSeq, kMxBankSr, n);
            write_reg(kSeq, kMxUnlockSr, 0x00);
            break;
        default: break;  // an unknown chipset: drawing stays in bank 0
    }
}

void select_bank_cached(uint8_t n) {
    // The comparison is with the last bank requested through this method; select_bank itself does
    // not update decoder_current_bank.
    if (n == decoder_current_bank) return;
    decoder_current_bank = n;
    select_bank(n);
}

void clear_frame_buffer() {
    static const uint8_t zeros[4096] = {};
    for (uint8_t bank = 0; bank < 5; ++bank) {
        select_bank(bank);
        // Sixteen blocks of 4096 bytes fill a bank. The counter is 32 bits wide because a 16-bit
        // one would wrap to 0 and never reach 10000h. Five banks are 327,680 bytes, 20,480 more
        // than the 640x480 picture, and bank 4 is left selected.
        for (uint32_t off = 0; off < 0x10000; off += sizeof zeros)
            pc_write(linear(kWindowSegment, static_cast<uint16_t>(off)), zeros, sizeof zeros);
    }
}

void display_off() {
    Regs r{.ax = service(kVideoAlternate, kRefreshOff), .bx = kVideoRefresh};
    pc_int(kIntVideo, r);
}

void display_on() {
    Regs r{.ax = service(kVideoAlternate, kRefreshOn), .bx = kVideoRefresh};
    pc_int(kIntVideo, r);
}

void wait_vertical_retrace() {
    // A retrace already under way is waited out first, so the method returns at the start of a new
    // one. Otherwise two quick calls could both return in the same retrace, and the fade would run
    // too fast.
    while (pc_in(kVgaInputStatus) & kVgaRetrace) {
    }
    while (!(pc_in(kVgaInputStatus) & kVgaRetrace)) {
    }
}

void frame_write(uint32_t offset, const uint8_t* src, uint32_t length) {
    uint8_t bank = static_cast<uint8_t>(offset >> 16);
    uint32_t window = offset & 0xFFFF;
    select_bank(bank);
    while (length) {
        // Each piece ends at the window's end at the latest: 640 bytes at offset 65000 go as 536
        // in bank 0 and 104 in bank 1.
        uint32_t n = 0x10000 - window;
        if (n > length) n = length;
        pc_write(linear(kWindowSegment, 0) + window, src, n);
        src += n;
        length -= n;
        window += n;
        // A run that ends exactly at the boundary does not select the next bank. Unlike the pen,
        // this method drops nothing, so the caller must keep the run within the frame buffer.
        if (window == 0x10000 && length) {
            window = 0;
            select_bank(++bank);
        }
    }
}

FramePen frame_pen(uint32_t linear_offset) {
    // The bank is held at FFh for very large offsets; a plain cast would turn 1000000h into bank 0
    // and put the pixel on the screen.
    FramePen pen{static_cast<uint8_t>(linear_offset >> 16 > 0xFF ? 0xFF : linear_offset >> 16),
                 linear_offset & 0xFFFF};
    if (pen.bank < kFrameBanks) select_bank(pen.bank);
    return pen;
}

void pen_skip(FramePen& pen, uint32_t count) {
    pen.offset += count;
    while (pen.offset > 0xFFFF) {
        pen.offset -= 0x10000;
        // The bank stops at FFh instead of wrapping to 0, so a pen that has left the frame buffer
        // never comes back into it.
        if (pen.bank < 0xFF) ++pen.bank;
        if (pen.bank < kFrameBanks) select_bank(pen.bank);
    }
}

void pen_put(FramePen& pen, uint8_t colour) {
    // No bank is selected here: frame_pen and pen_skip have already done so. Outside the frame
    // buffer the pixel is dropped, but the pen still advances, so rows keep their spacing.
    if (pen.bank < kFrameBanks) pc_poke(linear(kWindowSegment, 0) + pen.offset, colour);
    pen_skip(pen, 1);
}

uint8_t pen_get(FramePen& pen) {
    // Past the last bank the pixel reads as 0, and the pen advances all the same.
    uint8_t value = pen.bank < kFrameBanks ? pc_peek(linear(kWindowSegment, 0) + pen.offset) : 0;
    pen_skip(pen, 1);
    return value;
}
