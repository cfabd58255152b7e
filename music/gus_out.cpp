#include "music/gus_out.h"

#include "music/card.h"
#include "music/s3m_format.h"
#include "music/sequencer.h"
#include "pc/gf1.h"
#include "pc/machine.h"
#include "pc/pic.h"
#include "pc/pit.h"

namespace {

// GF1 volumes for voice volumes 0..64: logarithmic, so equal steps of the voice volume are
// heard as equal steps of loudness.
constexpr uint16_t kGf1Volumes[65] = {
    0x4E20, 0x98D0, 0xA1A0, 0xA6A0, 0xABA0, 0xB010, 0xB280, 0xB4A0, 0xB700, 0xB930, 0xBB50, 0xBD90, 0xBFB0,
    0xC0D0, 0xC1E0, 0xC300, 0xC3F0, 0xC500, 0xC610, 0xC6F0, 0xC7E0, 0xC8E0, 0xC9E0, 0xCAF0, 0xCBC0, 0xCCE0,
    0xCDC0, 0xCEB0, 0xCFA0, 0xD040, 0xD0C0, 0xD150, 0xD1A0, 0xD230, 0xD2C0, 0xD320, 0xD380, 0xD410, 0xD480,
    0xD4E0, 0xD550, 0xD5C0, 0xD630, 0xD6A0, 0xD720, 0xD790, 0xD810, 0xD890, 0xD900, 0xD990, 0xD9D0, 0xDA50,
    0xDAD0, 0xDB20, 0xDBB0, 0xDBF0, 0xDC80, 0xDCD0, 0xDD60, 0xDDB0, 0xDE40, 0xDE90, 0xDF30, 0xDF80, 0xDFA8,
};

// Counts the timer interrupts of one tick down from 64.
uint8_t tick_divider = 64;

uint16_t port() { return card.gus_port; }

// The voice registers act on the voice selected last, so this comes before any access to them.
void select_voice(unsigned v) { pc_out(static_cast<uint16_t>(port() + kGf1VoiceSelect), static_cast<uint8_t>(v)); }

// An address pair N, N + 1 takes address a as a >> 7 and (a & 7Fh) << 9, high word first.
void write_address(uint8_t reg, uint32_t a) {
    // Address 12345h goes out as 0246h and 8A00h.
    gus_write16(port(), reg, static_cast<uint16_t>(a >> 7));
    gus_write16(port(), static_cast<uint8_t>(reg + 1), static_cast<uint16_t>((a & 0x7F) << 9));
}

void stop_bits(unsigned v) {
    select_voice(v);
    const uint8_t control = gus_read(port(), kGf1Read + kGf1VoiceControl);
    // Both stop bits are set and the rest kept, so the loop and interrupt settings survive.
    gus_write8(port(), kGf1VoiceControl, static_cast<uint8_t>((control & 0xFC) | kGf1VoiceStopped | kGf1VoiceStop));
}

// Down from the volume last written to 0, step by step, then stopped.
void ramp_down_and_stop(unsigned v, uint8_t from) {
    select_voice(v);
    // Cutting a sounding voice at once would click, so the volume walks down first.
    for (int k = from > 64 ? 64 : from; k >= 0; --k) gus_write16(port(), kGf1Volume, gus_written_volume(static_cast<unsigned>(k)));
    stop_bits(v);
}

// Reset held, then released, with two short delays after each.
void reset_card(uint16_t p) {
    gus_write8(p, kGf1Reset, 0);
    gus_short_delay();
    gus_short_delay();
    gus_write8(p, kGf1Reset, kGf1Running);
    gus_short_delay();
    gus_short_delay();
}

}  // namespace

void gus_output_reset() { tick_divider = 64; }

bool gus_probe(uint16_t p) {
    reset_card(p);
    gus_poke(p, 0, 0xAA);
    gus_poke(p, 0x100, 0x55);
    // With no card the bus reads FFh; any other answer is accepted.
    return gus_peek(p, 0) != 0xFF;
}

void gus_initialise_card(uint16_t p) {
    reset_card(p);
    gus_write8(p, kGf1DmaControl, 0);
    gus_write8(p, kGf1TimerControl, 0);
    gus_write8(p, kGf1SamplingControl, 0);
    gus_write8(p, kGf1ActiveVoices, 0xC0 + 31);  // 32 active voices
    pc_in(static_cast<uint16_t>(p + kGf1IrqStatus));
    auto clear_pending = [p] {
        // The values are dropped: reading these registers is what clears their pending interrupts.
        gus_read(p, kGf1DmaControl);
        gus_read(p, kGf1SamplingControl);
        gus_read(p, kGf1IrqSource);
    };
    clear_pending();
    for (uint8_t v = 0; v < 32; ++v) {
        pc_out(static_cast<uint16_t>(p + kGf1VoiceSelect), v);
        gus_write8(p, kGf1VoiceControl, kGf1VoiceStopped | kGf1VoiceStop);
        gus_write8(p, kGf1RampControl, 3);  // volume ramp stopped
    }
    clear_pending();
    // Output and interrupts are switched on only now that all voices are stopped.
    gus_write8(p, kGf1Reset, kGf1Running | kGf1DacOn | kGf1IrqsOn);
    for (uint8_t v = 0; v < 32; ++v) {
        pc_out(static_cast<uint16_t>(p + kGf1VoiceSelect), v);
        gus_write8(p, kGf1RampRate, 0x3F);
        gus_write16(p, kGf1Volume, 0);
    }
}

void gus_upload(uint32_t card_address, const uint8_t* data, uint32_t count) {
    const uint16_t p = port();
    for (uint32_t i = 0; i < count; ++i, ++card_address) {
        gus_write16(p, kGf1DramAddressLow, static_cast<uint16_t>(card_address));
        gus_write8(p, kGf1DramAddressHigh, static_cast<uint8_t>(card_address >> 16));
        pc_out(static_cast<uint16_t>(p + kGf1DramData), data[i]);
    }
}

// At tempo 125 the divisor is 372, about 3,207 interrupts a second; divided by 64 that is some 50
// ticks a second. Tempo 0 counts as 125, which avoids a division by zero.
uint16_t tick_timer_divisor(uint8_t tempo) { return static_cast<uint16_t>(46600u / (tempo ? tempo : 125)); }

void program_tick_timer(uint8_t tempo) {
    const uint16_t divisor = tick_timer_divisor(tempo);
    // No timer interrupt may come between the two divisor bytes or see the divider half way
    // through the change.
    pc_disable_interrupts();
    tick_divider = 64;
    pc_out(kPitControl, 0x34);  // channel 0: low then high byte, rate generator
    pc_out(kPitChannel0, static_cast<uint8_t>(divisor));
    pc_out(kPitChannel0, static_cast<uint8_t>(divisor >> 8));
    pc_out(kPitControl, 0x90);  // channel 2: low byte only, mode 0
    pc_enable_interrupts();
}

void restore_timer() {
    pc_disable_interrupts();
    // This restores the BIOS rate of 18.2 interrupts a second. No mode is sent, so the
    // low-then-high order set by program_tick_timer is relied on.
    pc_out(kPitChannel0, 0);  // divisor 65,536
    pc_out(kPitChannel0, 0);
    pc_out(kPitControl, 0xB6);  // channel 2: low then high byte, square wave
    pc_out(kPitChannel2, 0x33);
    pc_out(kPitChannel2, 0x05);
    pc_enable_interrupts();
}

void gus_timer_handler() {
    if (--tick_divider != 0) {
        pc_out(kPic1Command, kPicEndOfInterrupt);
        return;
    }
    tick_divider = 64;
    // The interrupt is acknowledged after the step, so the timer cannot interrupt its own handler
    // while the voices are being written.
    if (song.playing) gus_render_step();
    pc_out(kPic1Command, kPicEndOfInterrupt);
}

void gus_render_step() {
    song_first_step();
    if (song.samples_to_tick == 0) tick_boundary();
    update_voices();
    // Samples are not counted on this card: zero makes the next step a tick boundary, even when a
    // tempo command has just loaded a count.
    song.samples_to_tick = 0;
}

uint16_t gus_written_volume(unsigned k) {
    // The scale is (initial global volume + 64) / 128, so 64 leaves the table value whole and 0
    // halves it.
    return static_cast<uint16_t>((uint32_t{kGf1Volumes[k > 64 ? 64 : k]} * (song.initial_global_volume + 64u)) >> 7);
}

void update_voices() {
    const uint16_t p = port();
    for (unsigned n = 0; n < song.voice_count && n < kVoices; ++n) {
        Voice& v = voices[n];
        if (v.setting & s3m::kChannelOff) continue;
        if (v.position == -1) {
            ramp_down_and_stop(n, v.last_volume);
            v.last_volume = 0;
            v.events &= static_cast<uint8_t>(~kNoteStarted);  // a stopped voice has nothing to start
            continue;
        }
        const bool started = v.events & kNoteStarted, portamento = v.events & kPortamento;
        if (started && !portamento) ramp_down_and_stop(n, v.last_volume);
        select_voice(n);
        gus_write16(p, kGf1Volume, gus_written_volume(v.volume));
        gus_write8(p, kGf1Pan, static_cast<uint8_t>(v.pan & 15));
        gus_write16(p, kGf1Frequency, static_cast<uint16_t>(v.frequency / 19));
        if (!started) continue;
        v.events &= static_cast<uint8_t>(~kNoteStarted);
        uint8_t control = gus_read(p, kGf1Read + kGf1VoiceControl) & (kGf1VoiceIrq | kGf1VoiceStopped | kGf1VoiceStop);
        if (v.loop & 1) control |= kGf1VoiceLoop;
        gus_write8(p, kGf1VoiceControl, control);
        uint32_t start = v.sample;
        // An empty sample ends where it starts: the voice stops at once rather than running on
        // through the card's memory.
        uint32_t end = v.sample_end ? v.sample + v.sample_end - 1 : v.sample;
        const uint32_t begin = v.sample_end - v.loop_length;
        const uint32_t loop = begin ? v.sample + begin - 1 : v.sample;
        // The card jumps back by end - loop start. A loop that begins past the first byte starts
        // one byte early and keeps its length; one from the first byte cannot start earlier, so
        // it ends one byte later instead: with the end at the last byte it would lose a byte at
        // every pass, a 32-byte loop playing 55 cents sharp.
        if ((v.loop & 1) && !begin && v.sample_end) end = v.sample + v.sample_end;
        if (v.events & kPositionSet) start += static_cast<uint32_t>(v.position);
        if (portamento) continue;
        write_address(kGf1PositionHigh, start);
        write_address(kGf1LoopStartHigh, loop);
        write_address(kGf1EndHigh, end);
        gus_write16(p, kGf1Volume, gus_written_volume(0));
        // The stop bits cleared: the voice runs.
        gus_write8(p, kGf1VoiceControl,
                   static_cast<uint8_t>(gus_read(p, kGf1Read + kGf1VoiceControl) & ~(kGf1VoiceStopped | kGf1VoiceStop)));
        for (unsigned k = 0; k < v.volume && k <= 64; ++k) gus_write16(p, kGf1Volume, gus_written_volume(k));
        v.last_volume = v.volume;
    }
}

// Stops at once, without the ramp that update_voices uses.
void gus_stop_voice(unsigned v) { stop_bits(v); }
