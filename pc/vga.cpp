/*
 * Keeps a video card's registers and memory, and applies port accesses, window accesses and mode
 * sets to them. vga_reset comes first, since the chip it stores decides which ports answer and
 * where the bank number is found. Register writes that can move the bank end in vga_update_window,
 * which derives window_base; in the 640x480x256 mode, window accesses add that base to their
 * offset. Memory writes also widen the written span, and changes grows with port writes, window
 * writes and mode sets.
 */
#include "pc/vga.h"

#include "pc/render.h"
#include "pc/vga_ports.h"

#include <cstring>

namespace {

// Modes where the window is linear, one byte of memory per offset: FFh stands for the 640x480x256
// mode whichever card set it, 13h is the standard VGA one. Mode 12h is planar and handled apart.
bool chained(const Vga& v) { return v.mode == 0xFF || v.mode == 0x13; }

}  // namespace

void vga_reset(Vga& v, SvgaChip chip, uint32_t vesa_granularity_kb) {
    // Must precede the assignments below, which put back the fields that do not start at zero. It
    // also leaves window_base at 0 and both spans empty.
    std::memset(static_cast<void*>(&v), 0, sizeof v);  // every register and all video memory
    v.chip = chip;
    v.mode = 3;
    v.refresh_on = true;
    v.vesa_granularity_kb = vesa_granularity_kb;
    v.misc = 0x63;
    v.pixel_mask = 0xFF;
    v.seq[kSeqMapMask] = 0x0F;
}

// Where each chipset keeps its bank number, as its own bank-switching sequence leaves it.
void vga_update_window(Vga& v) {
    // A pointer lent for the old window is no longer written through.
    vga_span_add(v.written_begin, v.written_end, v.lent_begin, v.lent_end);
    // Emptied once merged, so that the same loan is not added to the written span again at the
    // next register write.
    v.lent_begin = v.lent_end = 0;
    uint32_t bank = 0;
    switch (v.chip) {
        case SvgaChip::Paradise:
        // A register value of 10h gives 65,536, the same place as bank 1 on a card with 64 KB
        // banks. These cards return here because the multiplication at the end assumes 64 KB
        // units.
        case SvgaChip::Cirrus: v.window_base = uint32_t{v.gc[kParadiseBankGc]} * 4096; return;  // 4 KB units
        case SvgaChip::Compaq: v.window_base = uint32_t{v.gc[kCompaqBankGc]} * 4096; return;
        case SvgaChip::Vesa: {
            // A BIOS that reports a granularity of 0 sits on a card whose window moves in 4 KB
            // steps, as programs of the time took it to mean.
            const uint32_t kb = v.vesa_granularity_kb ? v.vesa_granularity_kb : 4;
            // With a granularity of 64, window 2 starts at 131,072; with 0 reported, it starts at
            // 8,192.
            v.window_base = v.vesa_window * kb * 1024;
            return;
        }
        // The register holds the bank with bit 1 flipped, so a stored 7 means bank 5 and a stored
        // 2 means bank 0.
        case SvgaChip::Trident: bank = (v.seq[kTridentModeSr] ^ kTridentBankInvert) & 0x0F; break;
        case SvgaChip::Et4000: bank = v.port_3cd & 0x0F; break;
        case SvgaChip::Et3000: bank = v.port_3cd & 0x07; break;
        case SvgaChip::Video7:
            // The page bit, 20h, shifts down by 4 to become 2. With SR F9h = 1, the page bit set
            // and SR F6h = 08h, the bank is 1 + 2 + 8 = 11.
            bank = (v.seq[kVideo7BankSr] & 1) | ((v.misc & kMiscPageBit) >> 4) | (v.seq[kVideo7PageSr] & 0x0C);
            break;
        case SvgaChip::Ati: bank = (v.ati[kAtiBankReg] >> 1) & 0x0F; break;
        // The high part moves up one place to leave room for the page bit: 3 at 3D0h with the page
        // bit set gives bank 7.
        case SvgaChip::AheadA: bank = ((v.port_3d0 & 0x07) << 1) | ((v.misc & kMiscPageBit) >> 5); break;
        // Without the enable key in GC 0Fh the bank register is ignored and the window stays at
        // bank 0.
        case SvgaChip::AheadB: bank = v.gc[kAheadEnableGc] == kAheadEnableKey ? (v.gc[kAheadBankGc] & 0x0F) : 0; break;
        case SvgaChip::Ncr: bank = (v.seq[kNcrBankSr] >> 2) & 0x0F; break;
        // The page bit counts when it is clear: SR 08h = 80h with that bit clear gives bank 3, and
        // with it set bank 1.
        case SvgaChip::Everex: bank = ((v.seq[kEverexBankSr] & kEverexBankBit) >> 7) | ((~v.misc & kMiscPageBit) >> 4); break;
        case SvgaChip::Oak: bank = v.port_3df & 0x0F; break;
        case SvgaChip::ChipsTech: bank = (v.ct[kCtBankReg] >> 2) & 0x0F; break;
        case SvgaChip::Realtek:
        case SvgaChip::Avance: bank = v.port_3d7 & 0x0F; break;
        case SvgaChip::Primus: bank = v.port_3d6 & 0x0F; break;
        case SvgaChip::S3: bank = v.crtc[kS3BankCr] & 0x0F; break;
        case SvgaChip::Mx68010:
        case SvgaChip::Mx86010: bank = v.seq[kMxBankSr] & 0x0F; break;
    }
    v.window_base = bank * 65536;
}

// Returns false, leaving *value alone, for a port this card does not answer. Several extension
// ports exist on some chips only, so the chip is checked before the stored value is given out.
bool vga_in(Vga& v, uint16_t port, uint8_t* value) {
    switch (port) {
        case kVgaSeqIndex: *value = v.seq_index; return true;
        case kVgaSeqData:
            // The Trident's SR 0Eh reads back with bit 1 inverted, which is how it is recognised.
            *value = v.chip == SvgaChip::Trident && v.seq_index == kTridentModeSr ? v.seq[kTridentModeSr] ^ kTridentBankInvert
                                                                                : v.seq[v.seq_index];
            return true;
        case kVgaPixelMask: *value = v.pixel_mask; return true;
        case kVgaDacData:
            *value = v.dac[v.dac_read];
            // The palette is 256 colours of three components, so the index steps through 768 bytes
            // and wraps from 767 to 0. Reading and writing keep separate positions.
            v.dac_read = static_cast<uint16_t>((v.dac_read + 1) % 768);
            return true;
        case kVgaMiscRead: *value = v.misc; return true;
        case kVgaGcIndex: *value = v.gc_index; return true;
        case kVgaGcData: *value = v.gc[v.gc_index]; return true;
        case kVgaCrtcIndex: case kVgaMonoCrtcIndex: *value = v.crtc_index; return true;
        case kVgaCrtcData: case kVgaMonoCrtcData:
            // The Realtek's CR 1Fh is an identification register.
            *value = v.chip == SvgaChip::Realtek && v.crtc_index == kRealtekIdCr ? kRealtekId : v.crtc[v.crtc_index];
            return true;
        case kTsengSegmentSelect:
            if (v.chip == SvgaChip::Et4000 || v.chip == SvgaChip::Et3000) { *value = v.port_3cd; return true; }
            return false;
        case kAheadBankHigh:
            if (v.chip == SvgaChip::AheadA) { *value = v.port_3d0; return true; }
            return false;
        // Two cards use 3D6h for different things. The constants are equal, so they must share one
        // case label.
        case kPrimusBank:  // and kCtIndex
            if (v.chip == SvgaChip::Primus) { *value = v.port_3d6; return true; }
            if (v.chip == SvgaChip::ChipsTech) { *value = v.ct_index; return true; }
            return false;
        case kRealtekBank:  // and kCtData
            if (v.chip == SvgaChip::Realtek || v.chip == SvgaChip::Avance) { *value = v.port_3d7; return true; }
            if (v.chip == SvgaChip::ChipsTech) { *value = v.ct[v.ct_index]; return true; }
            return false;
        case kOakBank:
            if (v.chip == SvgaChip::Oak) { *value = v.port_3df; return true; }
            return false;
        case kAtiIndex:
            if (v.chip == SvgaChip::Ati) { *value = v.ati_index; return true; }
            return false;
        case kAtiData:
            if (v.chip == SvgaChip::Ati) { *value = v.ati[v.ati_index]; return true; }
            return false;
        default: return false;
    }
}

bool vga_out(Vga& v, uint16_t port, uint8_t value) {
    // Counted before the port is looked at, so a rejected or ignored write raises it too.
    ++v.changes;
    switch (port) {
        case kVgaMiscWrite: v.misc = value; break;
        // Cases that return here skip the window update: selecting an index or changing the
        // palette cannot move the bank. Cases that break may have changed a bank register and go
        // on to vga_update_window.
        case kVgaSeqIndex: v.seq_index = value; return true;
        case kVgaSeqData:
            // The MX-86010 takes its bank register only while SR A7h holds the unlock value.
            if (v.chip == SvgaChip::Mx86010 && v.seq_index == kMxBankSr && !v.mx_unlocked) return true;
            v.seq[v.seq_index] = value;
            // A different value written to SR A7h locks the bank register again.
            if (v.seq_index == kMxUnlockSr) v.mx_unlocked = value == kMxUnlockKey;
            break;
        case kVgaPixelMask: v.pixel_mask = value; return true;
        // Colour n starts at byte 3n, so colour 10 sets the position to 30.
        case kVgaDacReadIndex: v.dac_read = static_cast<uint16_t>(value * 3); return true;
        case kVgaDacWriteIndex: v.dac_write = static_cast<uint16_t>(value * 3); return true;
        case kVgaDacData:
            // The DAC has 6 bits per component; the upper two bits are dropped.
            v.dac[v.dac_write] = value & 0x3F;
            v.dac_write = static_cast<uint16_t>((v.dac_write + 1) % 768);
            return true;
        case kVgaGcIndex: v.gc_index = value; return true;
        case kVgaGcData: v.gc[v.gc_index] = value; break;
        case kVgaCrtcIndex: case kVgaMonoCrtcIndex: v.crtc_index = value; return true;
        case kVgaCrtcData: case kVgaMonoCrtcData:
            // The S3's extended registers answer only while CR 38h holds its unlock key; the ET3000
            // has no CR 33h, which tells it from the ET4000.
            if (v.chip == SvgaChip::S3 && v.crtc_index >= kS3ExtendedCr && v.crtc_index != kS3LockCr && !v.s3_unlocked)
                return true;
            if (v.chip == SvgaChip::Et3000 && v.crtc_index == kEt4000ExtendedStartCr) return true;
            v.crtc[v.crtc_index] = value;
            // CR 38h is exempt from the lock test above, since otherwise the key could never be
            // written.
            if (v.crtc_index == kS3LockCr) v.s3_unlocked = value == kS3UnlockKey;
            break;
        // Bank ports are stored whatever the chip; vga_update_window looks only at those of the
        // selected one.
        case kTsengSegmentSelect: v.port_3cd = value; break;
        case kAheadBankHigh: v.port_3d0 = value; break;
        case kCtIndex:  // and kPrimusBank
            v.port_3d6 = value;
            v.ct_index = value;
            break;
        case kCtData:  // and kRealtekBank
            v.port_3d7 = value;
            // The port value is kept either way, but the extended register takes it only after the
            // enable at 103h, which itself is accepted only in setup mode. The order is therefore
            // setup, enable, then index and data.
            if (v.chip == SvgaChip::ChipsTech && v.ct_extended) v.ct[v.ct_index] = value;
            break;
        case kOakBank: v.port_3df = value; break;
        case kAtiIndex: v.ati_index = value; return true;
        case kAtiData: v.ati[v.ati_index] = value; break;
        // Chips & Technologies: setup control at 46E8h, the extended enable at 103h in setup.
        // The high byte of a 16-bit write to either port lands in the port above, which holds
        // nothing.
        case kCtSetupControl: v.ct_setup = (value & kCtSetupBit) != 0; return true;
        case kCtSetupControl + 1: return true;
        case kCtGlobalEnable: if (v.ct_setup) v.ct_extended = (value & kCtExtendedBit) != 0; return true;
        case kCtGlobalEnable + 1: return true;
        default: return false;
    }
    vga_update_window(v);
    return true;
}

// Mode 13h is plain VGA memory: the SVGA bank does not move it.
static uint32_t base(const Vga& v) { return v.mode == 0x13 ? 0 : v.window_base; }

uint8_t vga_window_read(Vga& v, uint16_t offset) {
    // The modulo wraps a bank lying beyond the end of video memory back to its start.
    if (chained(v)) return v.memory[(base(v) + offset) % kVideoMemory];
    // Each of the four planes takes 64 KB of memory, one after the other. Read map 2 at offset
    // 100h reads byte 131,328.
    if (v.mode == 0x12) return v.memory[(v.gc[kGcReadMapSelect] & 3) * 65536 + offset];
    return 0xFF;
}

// In modes other than the linear ones and 12h the byte is dropped, though changes still grows.
void vga_window_write(Vga& v, uint16_t offset, uint8_t value) {
    ++v.changes;
    if (chained(v)) {
        const uint32_t at = (base(v) + offset) % kVideoMemory;
        v.memory[at] = value;
        vga_span_add(v.written_begin, v.written_end, at, at + 1);
    } else if (v.mode == 0x12) {
        for (unsigned plane = 0; plane < 4; ++plane) {
            // The map mask sends one byte to several planes: 05h writes planes 0 and 2 and leaves
            // 1 and 3 as they were.
            if (!(v.seq[kSeqMapMask] & (1u << plane))) continue;
            v.memory[plane * 65536 + offset] = value;
            vga_span_add(v.written_begin, v.written_end, plane * 65536 + offset, plane * 65536 + offset + 1u);
        }
    }
}

void vga_window_write_block(Vga& v, uint16_t offset, const uint8_t* src, uint32_t length) {
    ++v.changes;
    // One copy serves only a linear mode whose whole range fits before the end of video memory.
    // Planar writes need the map mask for each byte, and a range passing the end has to wrap, so
    // both take the loop below.
    if (chained(v) && base(v) + offset + length <= kVideoMemory) {
        std::memcpy(v.memory + base(v) + offset, src, length);
        vga_span_add(v.written_begin, v.written_end, base(v) + offset, base(v) + offset + length);
        return;
    }
    // The cast wraps the offset at 64 KB, so the byte after FFFFh goes to offset 0. Each call
    // raises changes again, so the counter shows that something changed, not how many writes were
    // made.
    for (uint32_t i = 0; i < length; ++i) vga_window_write(v, static_cast<uint16_t>(offset + i), src[i]);
}

// Returns false for a mode the card does not have, before anything in v is altered.
bool vga_set_mode(Vga& v, uint16_t ax, uint16_t bx) {
    uint8_t mode;
    const bool vesa_call = ax == kVesaSetModeCall;
    if (vesa_call) {
        // Only the low nine bits name the mode, so BX = 8101h is accepted as mode 101h with its
        // top bit as a flag.
        if (v.chip != SvgaChip::Vesa || (bx & 0x1FF) != kVesaMode640x480) return false;
        mode = 0xFF;
    } else {
        // Bit 7 of AL asks for memory to be kept and is not part of the mode number: 93h sets mode
        // 13h without clearing.
        uint8_t al = ax & 0x7F;
        if ((ax >> 8) != 0) return false;
        if (al == 0x03 || al == 0x12 || al == 0x13) {
            mode = al;
        } else if (v.chip != SvgaChip::Vesa && al == svga_card(v.chip).bios_mode &&
                   (v.chip != SvgaChip::Everex || (bx & 0xFF) == kEverexModeBx)) {
            // The VESA card is kept out of this branch because its table entry holds 0, which
            // would match AL = 0. The Everex also needs 30h in BL.
            mode = 0xFF;
        } else {
            return false;
        }
    }
    const bool clear = vesa_call ? !(bx & 0x8000) : !(ax & 0x80);
    v.mode = mode;
    if (clear) {
        std::memset(v.memory, 0, kVideoMemory);
        // Clearing changes all of video memory, so the written span must cover it whole.
        vga_span_add(v.written_begin, v.written_end, 0, kVideoMemory);
    }
    v.seq[kSeqMapMask] = 0x0F;
    v.gc[kGcReadMapSelect] = 0;
    // A mode set leaves bank 0 in the window.
    v.gc[kParadiseBankGc] = v.gc[kCompaqBankGc] = v.gc[kAheadBankGc] = 0;
    // Stored as 2 because the bank is read with bit 1 flipped; a 0 here would select bank 2.
    v.seq[kTridentModeSr] = kTridentBankInvert;
    v.seq[kVideo7BankSr] = v.seq[kVideo7PageSr] = v.seq[kNcrBankSr] = v.seq[kEverexBankSr] = v.seq[kMxBankSr] = 0;
    v.port_3cd = v.port_3d6 = v.port_3d7 = v.port_3df = v.port_3d0 = 0;
    v.ati[kAtiBankReg] = v.ct[kCtBankReg] = v.crtc[kS3BankCr] = 0;
    v.vesa_window = 0;
    // Colour I/O at 3Dxh; bit 5 is a bank bit on some cards, stored inverted on the Everex.
    v.misc = v.chip == SvgaChip::Everex ? 0xE3 : 0xC3;
    v.refresh_on = true;
    ++v.changes;
    vga_default_palette(v);
    // Must follow the register resets, since window_base is worked out from them; earlier, it
    // would keep the old bank.
    vga_update_window(v);
    return true;
}
