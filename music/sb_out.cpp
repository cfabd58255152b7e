#include "music/sb_out.h"

#include <cstring>

#include "music/card.h"
#include "music/sb_mix.h"
#include "music/sequencer.h"
#include "pc/machine.h"
#include "pc/pic.h"
#include "pc/sb_dsp.h"
#include "startup/memory.h"

SbOutput sb_output;

namespace {

IrqHook playback_hook;

uint32_t physical_of(const void* p) {
    uint16_t seg, off;
    pc_far(p, &seg, &off);
    return linear(seg, off);
}

uint8_t* half_pointer(int h) {
    const uint32_t area = physical_of(sb_output.area);
    return sb_output.area + (sb_output.block_start - area) + h;
}

}  // namespace

void sb_output_reset() {
    sb_output = SbOutput{};
    playback_hook = IrqHook{};
}

void place_dma_area() {
    if (!sb_output.area) sb_output.area = data_area(kDmaAreaSize);
    uint32_t b = physical_of(sb_output.area) + 512;
    if ((b + 2048) % 65536 < 2048) b += 2048;
    sb_output.block_start = b;
    sb_output.half = -512;
    fill_dma_silence();
}

void fill_dma_silence() {
    if (sb_output.area) std::memset(sb_output.area, 0x80, kDmaAreaSize);
}

void start_block() {
    const uint32_t address = sb_output.block_start + static_cast<uint32_t>(sb_output.half);
    const uint16_t count = song.output_mode != 0 ? 1019 : 1022;
    program_dma(card.sb_dma, address, count, 0x48);  // single, increment, read from memory
    const uint16_t p = card.sb_port;
    if (song.output_mode == 0) {
        dsp_write(p, kDspOutput8);
    } else {
        dsp_write(p, kDspBlockSize);
    }
    dsp_write(p, static_cast<uint8_t>(count));
    dsp_write(p, static_cast<uint8_t>(count >> 8));
    if (song.output_mode != 0) dsp_write(p, kDspHighSpeedOutput8);
}

void render_free_half() { render_block(half_pointer(sb_output.half)); }

namespace {

// The half filled last starts playing, and the render step fills the other one meanwhile.
void next_block() {
    start_block();
    sb_output.half = -sb_output.half;
    sb_output.running = true;
    if (song.playing) render_free_half();
}

}  // namespace

void playback_handler() {
    const uint16_t p = card.sb_port;
    pc_in(static_cast<uint16_t>(p + kSbReadStatus));
    pc_out(kPic1Command, kPicEndOfInterrupt);
    if (card.sb_irq >= 8) pc_out(kPic2Command, kPicEndOfInterrupt);
    ++sb_output.interrupts;
    next_block();
}

void start_first_block() {
    if (!sb_output.running) next_block();
}

void start_output() {
    const uint16_t p = card.sb_port;
    dsp_reset(p);
    dsp_write(p, kDspSpeakerOn);
    install_irq_handler(playback_hook, card.sb_irq, playback_handler);
    pc_out(static_cast<uint16_t>(p + kSbMixerIndex), kMixerOutput);
    uint8_t mixer = static_cast<uint8_t>((pc_in(static_cast<uint16_t>(p + kSbMixerData)) & 0xDD) | 0x20);
    if (song.output_mode != 0) mixer |= 0x02;
    pc_out(static_cast<uint16_t>(p + kSbMixerData), mixer);
    unsigned q = 1014300u / song.mixing_rate;
    if (song.output_mode != 0) q >>= 1;
    dsp_write(p, kDspTimeConstant);
    dsp_write(p, static_cast<uint8_t>(256 - q));
    // The first block is started by start, on the half it has filled. Started here, on a half of
    // silence, it would still be playing when start fills that same half (loading a module takes
    // no time on this machine), and the song's first block would then be heard twice.
    sb_output.running = false;
}

void stop_output() {
    sb_output.running = false;
    dsp_reset(card.sb_port);
    dsp_write(card.sb_port, kDspSpeakerOff);
    remove_irq_handler(playback_hook);
}
