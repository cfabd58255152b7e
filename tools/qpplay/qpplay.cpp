// qpplay: plays an S3M module through the reader's own player.
//   qpplay FILE.s3m [--trace] [--length] [--seconds N] [--card sb1|sb2|sbpro|sb16|gus] [--wav OUT.wav]
// By default the module plays on the host's sound device through the emulated card, as the
// reader plays it. --wav renders the same into a file as fast as it can. --trace prints one
// line per row read: t=SECONDS order=O pattern=P row=R, t the song time of the row; --trace
// (without --wav) and --length run the sequencer alone, without sound.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "host/audio.h"
#include "host/player_machine.h"
#include "music/player.h"
#include "music/s3m.h"
#include "music/sequencer.h"
#include "pc/loader.h"
#include "pc/machine.h"
#include "startup/memory.h"
#include "base/files.h"

namespace {

const char kUsage[] =
    "usage: qpplay FILE.s3m [--trace] [--length] [--seconds N] [--card sb1|sb2|sbpro|sb16|gus] [--wav OUT.wav]\n"
    "  (default)      play on the sound device through the emulated card, until the song loops\n"
    "  --wav OUT.wav  render the card's output into a WAV file (16-bit stereo, 44,100 Hz), as\n"
    "                 fast as it can and the same every time (default 60 seconds)\n"
    "  --trace        run the sequencer alone and print a line per row read:\n"
    "                 t=SECONDS order=O pattern=P row=R\n"
    "  --length       run the sequencer alone and print song_length=SECONDS, the time at which\n"
    "                 the song first jumps back\n"
    "  --seconds N    play N seconds of the song (default: until it loops, at most 20 minutes)\n"
    "  --card NAME    the emulated card (default sb16): sb1 and sb2 play mono, the others\n"
    "                 pseudo-stereo\n";

double now = 0;
bool trace = false;
bool machine_clock = false;  // the song time is the machine's, since the start
uint64_t start_us = 0;
int last_order = -1;
double loop_time = -1;

void row_read(int order, unsigned pattern, unsigned row) {
    if (machine_clock) now = static_cast<double>(pc_time_us() - start_us) / 1e6;
    if (order < last_order && loop_time < 0) loop_time = now;
    last_order = order;
    if (trace) std::printf("t=%.3f order=%d pattern=%u row=%u\n", now, order, pattern, row);
}

// Plays through the machine: the player started on the emulated card as the reader starts it,
// the card's output taken by the host's audio path into the sound device or a WAV file.
int play_on_card(const std::vector<uint8_t>& bytes, const std::string& card_name, const std::string& wav,
                 double seconds) {
    MachineOptions o;
    o.console_to_stdout = false;
    o.folder = "/nonexistent-qpplay";
    sound_card_named(card_name, &o.card);  // checked with the arguments
    if (!player_machine_start(o)) return std::fputs("qpplay: the machine did not start\n", stderr), 1;
    on_row_read = row_read;
    player_initialise();
    load_module_bytes(bytes.data(), bytes.size());
    start_us = pc_time_us();
    player_start();
    if (!song.playing) return std::fputs("qpplay: the player found no card\n", stderr), 1;
    std::string error;
    if (!audio_open(wav, wav.empty(), "qpplay", error)) return std::fprintf(stderr, "qpplay: %s\n", error.c_str()), 1;
    if (wav.empty() && !audio_device_open()) {
        audio_close();
        return std::fputs("qpplay: nothing to play on; --wav OUT.wav renders into a file\n", stderr), 1;
    }
    machine_clock = true;
    const double limit = seconds > 0 ? seconds : wav.empty() ? 1200 : 60;
    const auto wall_start = std::chrono::steady_clock::now();
    while (now < limit && !(seconds <= 0 && loop_time >= 0)) {
        pc_advance(10000);
        now = static_cast<double>(pc_time_us() - start_us) / 1e6;
        audio_pump();
        if (wav.empty()) std::this_thread::sleep_until(wall_start + std::chrono::microseconds(pc_time_us() - start_us));
    }
    player_stop();
    player_shut_down();
    audio_close();
    pc_shutdown();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string file, card = "sb16", wav;
    double seconds = -1;
    bool length_only = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (a == "--trace") {
            trace = true;
        } else if (a == "--length") {
            length_only = true;
        } else if (a == "--seconds" && i + 1 < argc) {
            char* end = nullptr;
            seconds = std::strtod(argv[++i], &end);
            if (*end || seconds <= 0 || seconds > 86400) {
                std::fprintf(stderr, "qpplay: --seconds takes a number of seconds\n");
                return 1;
            }
        } else if (a == "--wav" && i + 1 < argc) {
            wav = argv[++i];
        } else if (a == "--card" && i + 1 < argc) {
            card = argv[++i];
            SoundCard c;
            if (!sound_card_named(card, &c) || c == SoundCard::None) {
                std::fprintf(stderr, "qpplay: --card takes sb1, sb2, sbpro, sb16 or gus\n");
                return 1;
            }
        } else if (!a.empty() && a[0] != '-' && file.empty()) {
            file = a;
        } else {
            std::fprintf(stderr, "qpplay: unknown argument %s (see --help)\n", a.c_str());
            return 1;
        }
    }
    if (file.empty()) {
        std::fputs(kUsage, stderr);
        return 1;
    }
    std::vector<uint8_t> bytes;
    std::string error;
    if (!read_whole_file(file, bytes, error, kMaxModuleSize)) {
        std::fprintf(stderr, "qpplay: %s\n", error.c_str());
        return 1;
    }
    if (bytes.size() < 0x60) {
        std::fprintf(stderr, "qpplay: %s: too short for an S3M module\n", file.c_str());
        return 1;
    }
    // --trace alone runs the sequencer; with --wav it traces the rows as the card plays them.
    if (!length_only && (!trace || !wav.empty())) return play_on_card(bytes, card, wav, seconds);
    on_row_read = row_read;
    load_module_bytes(bytes.data(), bytes.size());
    song.output_mode = card == "sb1" || card == "sb2" ? 0 : 2;
    start_song();
    song_first_step();
    const double limit = seconds > 0 ? seconds : 1200;
    while (now <= limit) {
        tick_boundary();
        if (seconds <= 0 && loop_time >= 0) break;
        now += tick_seconds();
    }
    if (seconds <= 0) std::printf("song_length=%.3f\n", loop_time >= 0 ? loop_time : now);
    return 0;
}
