// Sound Blaster output: two 1024-byte halves of a DMA area played in turn by single-cycle
// DMA. Each end-of-block interrupt starts the half that was just filled and has the render
// step fill the other one.
#pragma once

#include <cstdint>

constexpr unsigned kDmaAreaSize = 4096;

struct SbOutput {
    uint8_t* area = nullptr;   // the DMA area, 4096 bytes of conventional memory
    uint32_t block_start = 0;  // physical address B; the halves start at B - 512 and B + 512
    int half = -512;           // the half the next block plays
    unsigned interrupts = 0;   // end-of-block interrupts served
    bool running = false;      // a block has been started since the DSP's last reset
};
extern SbOutput sb_output;

// No DMA area and no handler, as at program load.
void sb_output_reset();
// Places the DMA area so that the 2048 bytes from B stay inside one 64 KB page, and fills it
// with silence.
void place_dma_area();
void fill_dma_silence();
// The DSP reset, speaker on, the handler installed, the mixer and the rate set: the card is
// ready, and the first block waits for start_first_block.
void start_output();
void stop_output();
// Starts the DMA and the DSP on the half B + h.
void start_block();
// The transfer's first block, once the half B + h holds what is to be heard first: it starts
// as every end of block starts the next one (that half played, the other filled while it
// plays), so the first block sounds once. Nothing when the transfer already runs.
void start_first_block();
// One render step into the half the next interrupt starts.
void render_free_half();
// The end-of-block interrupt handler.
void playback_handler();
