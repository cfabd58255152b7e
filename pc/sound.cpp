// The sound cards: a Sound Blaster's DSP and mixer, and a Gravis UltraSound's registers and
// sample memory, as far as detection and the first-run probes reach them.
#include "pc/state.h"

namespace {

bool is_blaster(SoundCard c) { return c == SoundCard::Sb1 || c == SoundCard::SbPro || c == SoundCard::Sb16; }

// Arguments each DSP command takes.
unsigned argument_count(uint8_t command) {
    switch (command) {
        case 0x40: return 1;  // set time constant
        case 0x14:            // 8-bit single-cycle output
        case 0x24:            // 8-bit single-cycle input
        case 0x48: return 2;  // block transfer size
        default: return 0;
    }
}

void dsp_command(SoundBlaster& sb, uint8_t command) {
    switch (command) {
        case 0xE1:  // version
            sb.output.push_back(sb.version_major);
            sb.output.push_back(sb.version_minor);
            break;
        case 0xF2: pc_raise_irq(sb.irq); break;  // raise the DSP's interrupt
        default: break;  // speaker on/off and the transfer commands need nothing more here
    }
}

void dsp_write(SoundBlaster& sb, uint8_t value) {
    if (sb.arguments_wanted) {
        sb.arguments.push_back(value);
        if (--sb.arguments_wanted == 0) dsp_command(sb, sb.command);
        return;
    }
    sb.command = value;
    sb.arguments.clear();
    sb.arguments_wanted = argument_count(value);
    if (!sb.arguments_wanted) dsp_command(sb, value);
}

uint8_t mixer_read(const SoundBlaster& sb, SoundCard card) {
    if (card == SoundCard::Sb1) return 0xFF;
    switch (sb.mixer_index) {
        case 0x80: return sb.irq == 2 ? 1 : sb.irq == 5 ? 2 : sb.irq == 7 ? 4 : sb.irq == 10 ? 8 : 0;
        case 0x81: return static_cast<uint8_t>(1u << sb.dma);
        default: return card == SoundCard::SbPro && sb.mixer_index >= 0x80 ? 0xFF : 0;
    }
}

}  // namespace

void sound_reset() {
    const MachineOptions& o = g_machine->options;
    SoundBlaster& sb = g_machine->sb;
    sb = SoundBlaster{};
    sb.port = o.sb_port;
    sb.irq = o.sb_irq;
    sb.dma = o.sb_dma;
    if (o.card == SoundCard::Sb1) sb.version_major = 1, sb.version_minor = 5;
    if (o.card == SoundCard::SbPro) sb.version_major = 3, sb.version_minor = 2;
    Gus& gus = g_machine->gus;
    gus = Gus{};
    gus.port = o.gus_port;
    if (o.card == SoundCard::Gus) gus.dram.assign(1u << 20, 0);
}

bool sound_port_in(uint16_t port, uint8_t* value) {
    const SoundCard card = g_machine->options.card;
    if (is_blaster(card)) {
        SoundBlaster& sb = g_machine->sb;
        const int r = port - sb.port;
        switch (r) {
            case 0x0A:
                if (sb.output.empty()) {
                    *value = 0xFF;
                } else {
                    *value = sb.output.front();
                    sb.output.erase(sb.output.begin());
                }
                return true;
            case 0x0C: *value = 0x00; return true;  // ready for a command
            case 0x0E: *value = sb.output.empty() ? 0x00 : 0x80; return true;
            case 0x06: *value = 0xFF; return true;
            case 0x05: *value = mixer_read(sb, card); return true;
            case 0x04: *value = sb.mixer_index; return true;
            default: break;
        }
    }
    if (card == SoundCard::Gus) {
        Gus& gus = g_machine->gus;
        const int r = port - gus.port;
        if (r == 0x107) {
            *value = gus.dram[gus.address & 0xFFFFF];
            return true;
        }
        if (r == 0x103) {
            *value = gus.selected;
            return true;
        }
        if (r == 0x105) {
            *value = gus.selected == 0x4C ? gus.reset : 0;
            return true;
        }
    }
    return false;
}

bool sound_port_out(uint16_t port, uint8_t value) {
    const SoundCard card = g_machine->options.card;
    if (is_blaster(card)) {
        SoundBlaster& sb = g_machine->sb;
        const int r = port - sb.port;
        if (r == 0x06) {
            // Writing 1 then 0 resets the DSP, which then has AAh to read.
            if (value & 1) {
                sb.reset_high = true;
            } else if (sb.reset_high) {
                sb.reset_high = false;
                sb.output.assign(1, 0xAA);
                sb.arguments_wanted = 0;
            }
            return true;
        }
        if (r == 0x0C) {
            dsp_write(sb, value);
            return true;
        }
        if (r == 0x04) {
            sb.mixer_index = value;
            return true;
        }
        if (r == 0x05) return true;
    }
    if (card == SoundCard::Gus) {
        Gus& gus = g_machine->gus;
        const int r = port - gus.port;
        switch (r) {
            case 0x103: gus.selected = value; return true;
            case 0x104:
                if (gus.selected == 0x43) gus.address = (gus.address & 0xFFF00) | value;
                return true;
            case 0x105:
                if (gus.selected == 0x43) gus.address = (gus.address & 0xF00FF) | (uint32_t{value} << 8);
                if (gus.selected == 0x44) gus.address = (gus.address & 0x0FFFF) | (static_cast<uint32_t>(value & 0x0F) << 16);
                if (gus.selected == 0x4C) gus.reset = value;
                return true;
            case 0x107: gus.dram[gus.address & 0xFFFFF] = value; return true;
            default: break;
        }
    }
    return false;
}
