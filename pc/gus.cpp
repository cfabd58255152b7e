// The Gravis UltraSound: register access through its ports, 1 MB of sample memory, and the
// GF1 synthesiser's 32 voices.
//
// Each voice plays 8-bit signed samples from card memory at a 20-bit address with a 9-bit
// fraction: each output frame adds the frequency control register / 1024 samples. At the end
// address a looping voice jumps back by end - loop start, any other stops. The volume register
// is logarithmic (4-bit exponent, 8-bit mantissa in bits 15..4); pan runs 0 (left) to 15
// (right). The synthesiser makes 617,400 / active voices frames a second (19,293.75 at 32).
#include <algorithm>

#include "pc/gf1.h"
#include "pc/state.h"

namespace {

// 16-bit registers take their value when the high byte comes in at P+105h, after the low
// byte at P+104h; the others take the byte at P+105h.
bool wide(uint8_t reg) {
    switch (reg) {
        case kGf1Frequency: case kGf1LoopStartHigh: case kGf1LoopStartLow: case kGf1EndHigh: case kGf1EndLow:
        case kGf1Volume: case kGf1PositionHigh: case kGf1PositionLow: return true;
        default: return false;
    }
}

// A register pair holds address a as high = a >> 7, low = (a & 7Fh) << 9 (and a fraction in
// bits 8..5): together a in 1/512 samples.
uint32_t address_of(uint16_t high, uint16_t low) { return (uint32_t{high} & 0x1FFF) << 16 | low; }

void write_register(Gus& gus, uint8_t reg, uint16_t value) {
    GusVoice& v = gus.voices[gus.voice & 31];
    if (gus.trace) gus.writes.push_back({static_cast<uint8_t>(gus.voice & 31), reg, value, v.control});
    switch (reg) {
        case kGf1VoiceControl: v.control = static_cast<uint8_t>(value); break;
        case kGf1Frequency: v.frequency = value; break;
        case kGf1LoopStartHigh: v.loop_high = value; break;
        case kGf1LoopStartLow: v.loop_low = value; break;
        case kGf1EndHigh: v.end_high = value; break;
        case kGf1EndLow: v.end_low = value; break;
        case kGf1Volume: v.volume = value; break;
        case kGf1PositionHigh: v.position = (v.position & 0xFFFF) | (uint32_t{value} & 0x1FFF) << 16; break;
        case kGf1PositionLow: v.position = (v.position & 0x1FFF0000u) | value; break;
        case kGf1Pan: v.pan = static_cast<uint8_t>(value & 0x0F); break;
        case kGf1RampControl: v.ramp_control = static_cast<uint8_t>(value); break;
        case kGf1ActiveVoices: gus.active = static_cast<uint8_t>((value & 31) + 1); break;
        case kGf1DramAddressLow: gus.address = (gus.address & 0xF0000) | value; break;
        case kGf1DramAddressHigh: gus.address = (gus.address & 0x0FFFF) | (static_cast<uint32_t>(value & 0x0F) << 16); break;
        case kGf1Reset: gus.reset = static_cast<uint8_t>(value); break;
        default: break;  // DMA, timer and sampling control: unused here
    }
}

uint8_t read_register(const Gus& gus, uint8_t reg) {
    const GusVoice& v = gus.voices[gus.voice & 31];
    switch (reg) {
        case kGf1Read + kGf1VoiceControl: return v.control;
        case kGf1Read + kGf1Pan: return v.pan;
        case kGf1Read + kGf1RampControl: return v.ramp_control;
        case kGf1Read + kGf1ActiveVoices: return static_cast<uint8_t>(0xC0 | (gus.active - 1));
        case kGf1Reset: return gus.reset;
        default: return 0;  // no interrupt pending anywhere
    }
}

// The voice's 9-bit-fraction position in samples, and its loop bounds.
uint32_t sample_address(uint32_t position) { return position >> 9; }

}  // namespace

bool gus_port_in(uint16_t port, uint8_t* value) {
    Gus& gus = g_machine->gus;
    switch (port - gus.port) {
        case kGf1IrqStatus: *value = 0; return true;  // IRQ status: nothing pending
        case kGf1VoiceSelect: *value = gus.voice; return true;
        case kGf1RegisterSelect: *value = gus.selected; return true;
        case kGf1DataHigh: *value = read_register(gus, gus.selected); return true;
        case kGf1DramData: *value = gus.dram[gus.address & 0xFFFFF]; return true;
        default: return false;
    }
}

bool gus_port_out(uint16_t port, uint8_t value) {
    Gus& gus = g_machine->gus;
    switch (port - gus.port) {
        case kGf1MixControl: gus.mix_control = value; return true;
        case kGf1VoiceSelect: gus.voice = value & 31; return true;
        case kGf1RegisterSelect: gus.selected = value; return true;
        case kGf1DataLow:
            gus.low_latch = value;
            if (gus.selected == kGf1DramAddressLow) write_register(gus, kGf1DramAddressLow, static_cast<uint16_t>((gus.address & 0xFF00) | value));
            return true;
        case kGf1DataHigh:
            if (gus.selected == kGf1DramAddressLow) write_register(gus, kGf1DramAddressLow, static_cast<uint16_t>((gus.address & 0x00FF) | (value << 8)));
            else if (wide(gus.selected)) write_register(gus, gus.selected, static_cast<uint16_t>(gus.low_latch | (value << 8)));
            else write_register(gus, gus.selected, value);
            return true;
        case kGf1DramData: gus.dram[gus.address & 0xFFFFF] = value; return true;
        default: return false;
    }
}

namespace {

void gus_mix(Gus& gus, unsigned frames, std::vector<int16_t>& out) {
    for (unsigned f = 0; f < frames; ++f) {
        int32_t left = 0, right = 0;
        for (unsigned n = 0; n < gus.active && n < 32; ++n) {
            GusVoice& v = gus.voices[n];
            if (v.control & (kGf1VoiceStopped | kGf1VoiceStop)) continue;
            const int32_t s = static_cast<int8_t>(gus.dram[sample_address(v.position) & 0xFFFFF]) * 256;
            const unsigned e = v.volume >> 12, m = (v.volume >> 4) & 0xFF;
            const int32_t gain = static_cast<int32_t>(((256u + m) << e) >> 9);  // Q15, 1.0 at the top
            const int32_t y = (s * gain) >> 15;
            left += y * (15 - v.pan) / 15;
            right += y * v.pan / 15;
            v.position += v.frequency >> 1;
            const uint32_t end = address_of(v.end_high, v.end_low), loop = address_of(v.loop_high, v.loop_low);
            if (v.position >= end) {
                if ((v.control & kGf1VoiceLoop) && end > loop) {
                    while (v.position >= end) v.position -= end - loop;
                } else {
                    v.position = end;
                    v.control |= kGf1VoiceStopped;
                }
            }
        }
        out.push_back(static_cast<int16_t>(std::clamp(left, -32768, 32767)));
        out.push_back(static_cast<int16_t>(std::clamp(right, -32768, 32767)));
    }
}

}  // namespace

void gus_advance(uint64_t microseconds) {
    Gus& gus = g_machine->gus;
    if (gus.dram.empty()) return;  // no card
    if (!(gus.reset & kGf1Running)) {
        // Held in reset the card makes nothing. The host is told how long, in its place among
        // the frames, and hears silence of that length at the rate it takes frames at.
        if (!gus.capture) return;
        if (!gus.idle.empty() && gus.idle.back().first == gus.played.size()) gus.idle.back().second += microseconds;
        else gus.idle.push_back({gus.played.size(), microseconds});
        return;
    }
    // Frames due: 617,400 / active voices a second.
    gus.phase += microseconds * 617400;
    const uint64_t per_frame = uint64_t{1000000} * gus.active;
    const unsigned frames = static_cast<unsigned>(gus.phase / per_frame);
    gus.phase %= per_frame;
    // The synthesiser runs whether or not the host listens; what it makes is kept only then.
    if (gus.capture) {
        gus_mix(gus, frames, gus.played);
    } else {
        gus.scratch.clear();
        gus_mix(gus, frames, gus.scratch);
    }
}

bool pc_gus_take(std::vector<int16_t>& out) {
    Gus& gus = g_machine->gus;
    const uint64_t per_frame = uint64_t{1000000} * pc_gus_active_voices();
    size_t from = 0;
    for (const auto& [at, microseconds] : gus.idle) {
        out.insert(out.end(), gus.played.begin() + static_cast<std::ptrdiff_t>(from),
                   gus.played.begin() + static_cast<std::ptrdiff_t>(at));
        from = at;
        const uint64_t total = gus.idle_carry + microseconds * 617400;
        out.insert(out.end(), 2 * static_cast<size_t>(total / per_frame), 0);
        gus.idle_carry = total % per_frame;
    }
    out.insert(out.end(), gus.played.begin() + static_cast<std::ptrdiff_t>(from), gus.played.end());
    gus.played.clear();
    gus.idle.clear();
    return !out.empty();
}

unsigned pc_gus_active_voices() { return g_machine->gus.active ? g_machine->gus.active : 1; }
