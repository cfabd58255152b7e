/*
 * Plays a module on an emulated card by advancing the machine in short steps and pumping what the
 * card made into the host's audio outputs. card_start builds the machine and hooks row_read to the
 * sequencer; each row read then updates `watch`, from which end_us works out where card_step has
 * to stop. That state is global, so one module plays at a time, and card_stop takes the run down
 * again. render_wav joins the steps into one run from check to closed file.
 */
#include "play/render.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "play/audio.h"
#include "play/player_machine.h"
#include "music/card.h"
#include "music/player.h"
#include "music/s3m.h"
#include "music/s3m_format.h"
#include "music/sequencer.h"
#include "pc/machine.h"

namespace {

// The song's end is found when its first repeated row is read; what the card plays of the rows
// before that is still on its way to the output for a few blocks.
constexpr double kTail = 0.1;

bool card_running = false;

void row_read(int order, unsigned pattern, unsigned row) {
    if (watch.machine_clock) watch.now = static_cast<double>(pc_time_us() - watch.start_us) / 1e6;
    watch.order = order;
    watch.pattern = pattern;
    watch.row = row;
    // ended_at is -1 until the first repeated row, so later repeats cannot move the end.
    if (song_end_row(watch.end, order, row) && watch.ended_at < 0) watch.ended_at = watch.now;
    if (watch.trace) std::printf("t=%.3f order=%d pattern=%u row=%u\n", watch.now, order, pattern, row);
}

}  // namespace

Watch watch;

void watch_reset(bool trace) {
    watch = Watch{};
    watch.trace = trace;
    song_end_reset(watch.end);
    on_row_read = row_read;
}

void card_stop() {
    if (card_running) {
        player_stop();
        player_shut_down();
    }
    card_running = false;
    pc_shutdown();
    card = PlayerCard{};  // the next module is loaded with no card's memory behind it
    on_row_read = nullptr;
}

bool card_start(const std::vector<uint8_t>& bytes, const CardRun& run, std::string& error) {
    card_stop();
    MachineOptions o;
    o.console_to_stdout = false;
    o.folder = "/nonexistent-qpplay";
    if (!sound_card_named(run.card, &o.card) || o.card == SoundCard::None)
        return error = "no emulated card is named " + run.card, false;
    if (!player_machine_start(o)) return card_stop(), error = "the machine did not start", false;
    card_running = true;
    watch_reset(run.trace);
    player_initialise();
    load_module_bytes(bytes.data(), bytes.size());
    // The clock's origin is set before player_start, so rows read from then on are timed from the
    // song's start.
    watch.start_us = pc_time_us();
    watch.machine_clock = true;
    player_start();
    if (!song.playing) return card_stop(), error = "the player found no card", false;
    return true;
}

double played_seconds() { return static_cast<double>(pc_time_us() - watch.start_us) / 1e6; }

uint64_t end_us(const CardRun& run) {
    const double cut = run.seconds > 0 ? run.seconds : run.longest;
    // With no fixed length and a repeat found at 63.5 s, the stop is at 63.6 s. At 1199.95 s the
    // tail would pass the default 1200 s, so the cut below applies.
    if (run.seconds <= 0 && watch.ended_at >= 0 && watch.ended_at + kTail < cut)
        return watch.start_us + static_cast<uint64_t>(std::llround((watch.ended_at + kTail) * 1e6));
    return watch.start_us + audio_time_for(static_cast<uint64_t>(std::llround(cut * kAudioRate)));
}

bool card_step(const CardRun& run, uint64_t to, bool heard) {
    const uint64_t now = pc_time_us(), end = end_us(run);
    if (now >= end) return false;
    if (now >= to) return true;
    // Both differences are above zero after the two returns, so neither can wrap. The short step
    // also lets a newly found end take effect at the next call.
    pc_advance(std::min<uint64_t>({uint64_t{10000}, to - now, end - now}));
    if (heard) audio_pump();
    return true;
}

bool playable_module(const std::vector<uint8_t>& bytes) {
    return bytes.size() >= 0x60 && std::memcmp(bytes.data() + s3m::kSignature, "SCRM", 4) == 0 &&
           load_module_bytes(bytes.data(), bytes.size());
}

bool render_wav(const std::vector<uint8_t>& bytes, const CardRun& run, const std::string& path, std::string& error) {
    if (!playable_module(bytes)) return error = path + ": not an S3M module the player takes", false;
    if (!card_start(bytes, run, error)) return error = path + ": " + error, false;
    if (!audio_open(path, false, "", error)) return card_stop(), false;
    while (card_step(run, UINT64_MAX, true)) {
    }
    const bool written = audio_close(&error);
    card_stop();
    return written;
}
