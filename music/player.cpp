/*
 * Takes the music player from setup to shutdown, branching at each stage on the card that
 * detection found. start_module initialises before it loads, because loading sends the samples to
 * a Gravis UltraSound only if card.type already names one; stop_music silences the song before the
 * handlers go. Both cards share the song.playing flag, but only the UltraSound path takes over
 * interrupt 08h. With no card, setup ends early and player_start leaves playing unset.
 */
#include "music/player.h"

#include <cstdio>

#include "music/card.h"
#include "music/card_detect.h"
#include "music/first_run_probe.h"
#include "music/gus_out.h"
#include "music/s3m.h"
#include "music/sb_mix.h"
#include "music/sb_out.h"
#include "music/sequencer.h"
#include "pc/machine.h"
#include "startup/dos_calls.h"
#include "startup/memory.h"
#include "startup/state.h"

namespace {

uint32_t saved_timer_vector = 0;  // interrupt 08h's handler before the player's

}  // namespace

bool player_areas_init() {
    sb_output = SbOutput{};
    sb_output.area = data_area(kDmaAreaSize);
    return sb_output.area && card_detect_areas_init() && module_areas_init();
}

void player_initialise() {
    song.mixing_rate = speed_test() > 150000 ? 22050 : 11100;
    build_period_table();
    build_volume_tables();
    place_dma_area();
    detect_card();
    if (card.type == kCardNone) return;
    fill_dma_silence();
    if (card.type == kCardBlaster) {
        start_output();
    } else {
        saved_timer_vector = dos_get_vector(0x08);
        dos_set_vector(0x08, pc_native_vector(gus_timer_handler));
    }
}

void player_start() {
    if (!module_present) return;
    start_song();
    // Follows start_song so that it reads this song's tempo: 125 gives divisor 46,600 / 125 = 372,
    // about 3,207 interrupts a second, or 50 ticks.
    if (card.type == kCardGus) program_tick_timer(song.tempo);
    build_output_table();
    fill_dma_silence();
    if (card.type == kCardBlaster) render_free_half();
    else if (card.type == kCardGus) gus_render_step();
    // Set after the first render, so the handler cannot step the sequencer while this code is
    // doing so.
    if (card.type != kCardNone) song.playing = true;
    if (card.type == kCardBlaster) start_first_block();
}

void player_stop() {
    // Cleared before the voices are stopped, or a timer interrupt could start them again.
    song.playing = false;
    fill_dma_silence();
    if (card.type == kCardGus) {
        for (unsigned v = 0; v < song.voice_count && v < kVoices; ++v) gus_stop_voice(v);
    }
}

void player_shut_down() {
    switch (card.type) {
        case kCardBlaster: stop_output(); break;
        case kCardGus:
            // The old handler returns first, so gus_timer_handler is out of the way while the
            // voices stop.
            dos_set_vector(0x08, saved_timer_vector);
            player_stop();
            restore_timer();
            break;
        default: restore_timer(); break;
    }
}

namespace {
char started_module[16] = "none";
}  // namespace

const char* playing_module_name() { return music_playing ? started_module : "none"; }

void start_module(const char* file_name) {
    if (!music_enabled) return;
    std::snprintf(started_module, sizeof started_module, "%s", file_name);
    player_initialise();
    load_module(file_name);
    player_start();
    music_playing = true;
}

void stop_music() {
    if (!music_enabled) return;
    player_stop();
    player_shut_down();
    music_playing = false;
}

void music_reset() {
    card = PlayerCard{};
    first_run_probe_reset();
    card_detect_reset();
    saved_timer_vector = 0;
    std::snprintf(started_module, sizeof started_module, "none");
    module_reset();
    sequencer_reset();
    mix_reset();
    sb_output_reset();
    gus_output_reset();
}
