// The sound cards: a Sound Blaster's DSP (reset, version, interrupt, time constant and 8-bit
// single-cycle transfers by DMA) and mixer, and a Gravis UltraSound's registers and sample
// memory as far as detection and the first-run probes reach them.
#include <algorithm>
#include <cstring>

#include "pc/sb_dsp.h"
#include "pc/state.h"

namespace {

bool is_blaster(SoundCard c) {
    return c == SoundCard::Sb1 || c == SoundCard::Sb2 || c == SoundCard::SbPro || c == SoundCard::Sb16;
}
// The cards before the Sound Blaster Pro have no mixer and play mono only.
bool has_mixer(SoundCard c) { return c == SoundCard::SbPro || c == SoundCard::Sb16; }

// Arguments each DSP command takes.
unsigned argument_count(uint8_t command) {
    switch (command) {
        case kDspTimeConstant: return 1;
        case kDspOutput8:
        case kDspInput8:
        case kDspBlockSize: return 2;
        default: return 0;
    }
}

void start_transfer(SoundBlaster& sb, uint32_t bytes) {
    // From idle the first byte is one byte period away; a block the end-of-block handler
    // starts carries on the timing of the one before.
    if (!sb.bytes_left && !sb.advancing) sb.rate_phase = 0;
    sb.bytes_left = bytes;
}

void dsp_command(SoundBlaster& sb, uint8_t command) {
    switch (command) {
        case kDspVersion:
            sb.output.push_back(sb.version_major);
            sb.output.push_back(sb.version_minor);
            break;
        case kDspRaiseIrq: pc_raise_irq(sb.irq); break;
        case kDspTimeConstant: sb.time_constant = sb.arguments[0]; break;
        case kDspOutput8:
        case kDspInput8:  // input: the machine's ADC hears silence
            start_transfer(sb, (sb.arguments[0] | (sb.arguments[1] << 8)) + 1u);
            sb.recording = command == kDspInput8;
            break;
        case kDspBlockSize: sb.block_size = static_cast<uint16_t>(sb.arguments[0] | (sb.arguments[1] << 8)); break;
        case kDspHighSpeedOutput8:  // high-speed single-cycle output, of the block size set by 48h
            if (sb.version_major >= 2) start_transfer(sb, sb.block_size + 1u);
            sb.recording = false;
            break;
        case kDspSpeakerOn: sb.speaker_on = true; break;
        case kDspSpeakerOff: sb.speaker_on = false; break;
        default: break;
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
    if (!has_mixer(card)) return 0xFF;
    // The Pro's mixer has nothing from 80h up: the interrupt and DMA selects are the 16's.
    if (card == SoundCard::SbPro && sb.mixer_index >= 0x80) return 0xFF;
    switch (sb.mixer_index) {
        case kMixerIrqSelect: return sb.irq == 2 ? 1 : sb.irq == 5 ? 2 : sb.irq == 7 ? 4 : sb.irq == 10 ? 8 : 0;
        case kMixerDmaSelect: return static_cast<uint8_t>(1u << sb.dma);
        default: return sb.mixer[sb.mixer_index];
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
    if (o.card == SoundCard::Sb2) sb.version_major = 2, sb.version_minor = 1;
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
            case kSbReadData:
                if (sb.output.empty()) {
                    *value = 0xFF;
                } else {
                    *value = sb.output.front();
                    sb.output.erase(sb.output.begin());
                }
                return true;
            case kSbWrite: *value = 0x00; return true;  // ready for a command
            case kSbReadStatus: *value = sb.output.empty() ? 0x00 : kSbStatusBit; return true;
            case kSbReset: *value = 0xFF; return true;
            case kSbMixerData: *value = mixer_read(sb, card); return true;
            case kSbMixerIndex: *value = sb.mixer_index; return true;
            default: break;
        }
    }
    if (card == SoundCard::Gus) return gus_port_in(port, value);
    return false;
}

bool sound_port_out(uint16_t port, uint8_t value) {
    const SoundCard card = g_machine->options.card;
    if (is_blaster(card)) {
        SoundBlaster& sb = g_machine->sb;
        const int r = port - sb.port;
        if (r == kSbReset) {
            // Writing 1 then 0 resets the DSP, which then has AAh to read.
            if (value & 1) {
                sb.reset_high = true;
            } else if (sb.reset_high) {
                sb.reset_high = false;
                sb.output.assign(1, kSbResetAnswer);
                sb.arguments_wanted = 0;
                sb.bytes_left = 0;  // a reset ends any transfer
                sb.speaker_on = false;
            }
            return true;
        }
        if (r == kSbWrite) {
            dsp_write(sb, value);
            return true;
        }
        if (r == kSbMixerIndex) {
            sb.mixer_index = value;
            return true;
        }
        if (r == kSbMixerData) {
            if (has_mixer(card)) sb.mixer[sb.mixer_index] = value;
            return true;
        }
    }
    if (card == SoundCard::Gus) return gus_port_out(port, value);
    return false;
}

// The DSP plays one byte every 256 - time constant microseconds, fetched by DMA; at the end of
// a single-cycle transfer it raises its interrupt, whose handler may start the next block at
// once. A DMA channel that is masked or not set up stalls the transfer where it stands.
namespace {

// While the DSP plays nothing its output is silence. What the host keeps of it is the idle
// time, in its place among the bytes played; it becomes silence when the host takes it, so
// the host hears every byte at its own time however long the card was idle and however
// seldom the host came.
void note_idle(SoundBlaster& sb, uint64_t microseconds) {
    if (!microseconds) return;
    if (!sb.idle.empty() && sb.idle.back().first == sb.played.size()) sb.idle.back().second += microseconds;
    else sb.idle.push_back({sb.played.size(), microseconds});
}

}  // namespace

void sound_advance(uint64_t microseconds) {
    if (!is_blaster(g_machine->options.card)) return;
    SoundBlaster& sb = g_machine->sb;
    const unsigned period = 256u - sb.time_constant;
    if (!sb.bytes_left) {
        if (sb.capture) note_idle(sb, microseconds);
        return;
    }
    sb.rate_phase += microseconds;
    uint64_t due = sb.rate_phase / period;
    sb.rate_phase %= period;
    uint8_t chunk[4096];
    while (due && sb.bytes_left) {
        const unsigned want = static_cast<unsigned>(std::min<uint64_t>({due, sb.bytes_left, sizeof chunk}));
        unsigned got;
        if (sb.recording) {
            std::memset(chunk, 0x80, want);
            got = dma_write_memory(sb.dma, chunk, want);
        } else {
            got = dma_read_memory(sb.dma, chunk, want);
        }
        if (sb.capture && !sb.recording) {
            if (!sb.speaker_on) std::memset(chunk, 0x80, got);
            sb.played_stereo = has_mixer(g_machine->options.card) && (sb.mixer[kMixerOutput] & 2);
            sb.played.insert(sb.played.end(), chunk, chunk + got);
        }
        due -= got;
        sb.bytes_left -= got;
        if (got < want) break;
        if (!sb.bytes_left) {
            sb.advancing = true;
            pc_raise_irq(sb.irq);
            sb.advancing = false;
        }
    }
    // A transfer that ended within this step and was not followed: the rest of it is idle.
    if (!sb.bytes_left && sb.capture) note_idle(sb, due * period);
}

void pc_sound_capture(bool on) {
    g_machine->sb.capture = g_machine->gus.capture = on;
    if (!on) {
        g_machine->sb.played.clear(), g_machine->gus.played.clear();
        g_machine->sb.idle.clear(), g_machine->gus.idle.clear();
    }
}

unsigned pc_sound_byte_period_us() { return 256u - g_machine->sb.time_constant; }

bool pc_sound_take(std::vector<uint8_t>& out) {
    SoundBlaster& sb = g_machine->sb;
    const bool stereo = has_mixer(g_machine->options.card) && (sb.mixer[kMixerOutput] & 2);
    if (sb.played.empty()) sb.played_stereo = stereo;  // silence alone: as the mixer is set now
    const uint64_t period = pc_sound_byte_period_us();
    size_t from = 0;
    for (const auto& [at, microseconds] : sb.idle) {
        out.insert(out.end(), sb.played.begin() + static_cast<std::ptrdiff_t>(from),
                   sb.played.begin() + static_cast<std::ptrdiff_t>(at));
        from = at;
        // Silence of that length at the rate the host now takes bytes at, whole pairs in stereo.
        const uint64_t total = sb.idle_carry + microseconds;
        uint64_t bytes = total / period;
        if (sb.played_stereo) bytes &= ~uint64_t{1};
        sb.idle_carry = total - bytes * period;
        out.insert(out.end(), static_cast<size_t>(bytes), 0x80);
    }
    out.insert(out.end(), sb.played.begin() + static_cast<std::ptrdiff_t>(from), sb.played.end());
    sb.played.clear();
    sb.idle.clear();
    return sb.played_stereo;
}
