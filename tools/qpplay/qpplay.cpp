// qpplay: plays S3M modules through the reader's own player, one after another.
// By default each module plays on the host's sound device through the emulated card, as the
// reader plays it, to the song's end. --wav renders the same into a file as fast as it can.
// --trace (without --wav) and --length run the sequencer alone, without sound. The options are
// in one table below, which --help prints.
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "base/files.h"
#include "host/audio.h"
#include "host/player_machine.h"
#include "music/card.h"
#include "music/player.h"
#include "music/s3m.h"
#include "music/sequencer.h"
#include "pc/machine.h"
#include "tools/qpplay/song_end.h"

namespace {

struct OptionSpec {
    const char* name;
    const char* value;  // the value's name, or null for a switch
    const char* help;
};

const OptionSpec kOptions[] = {
    {"--wav", "OUT.wav", "render the card's output into a WAV file (16-bit stereo, 44,100 Hz) to the song's end, "
                         "as fast as it can and the same every time (one module only)"},
    {"--seconds", "N", "play or render only the first N seconds (a WAV file at most 21600, the six hours its "
                       "header can count)"},
    {"--card", "NAME", "the emulated card: sb1, sb2, sbpro, sb16 (the default) or gus; sb1 and sb2 play mono"},
    {"--trace", nullptr, "print a line per row read: t=SECONDS order=O pattern=P row=R (without --wav the "
                         "sequencer runs alone, without sound)"},
    {"--length", nullptr, "run the sequencer alone and print song_length=SECONDS, the time at which the song "
                          "first comes back to a row it has played"},
    {"--help", nullptr, "print this help and exit"},
    {"--version", nullptr, "print the version and exit"},
};

// No song plays longer than this: a song that never comes back to a row it played stops here.
constexpr double kLongestSong = 1200;

void print_usage(FILE* f) {
    std::fputs("usage: qpplay [OPTION]... FILE.s3m...\n"
               "Plays S3M modules one after another through the reader's player on an emulated\n"
               "sound card, on the sound device or into a WAV file, each to its song's end.\n"
               "Ctrl+C stops.\n",
               f);
    // Each option's help, wrapped to 80 columns beside its name.
    for (const OptionSpec& o : kOptions) {
        std::string line = std::string("  ") + o.name + (o.value ? std::string(" ") + o.value : "");
        const std::string help = o.help;
        size_t at = 0;
        while (at < help.size()) {
            line.resize(20, ' ');
            size_t end = help.size();
            if (end - at > 58) {
                end = help.rfind(' ', at + 58);
                if (end == std::string::npos || end <= at) end = at + 58;
            }
            line += " " + help.substr(at, end - at);
            std::fprintf(f, "%s\n", line.c_str());
            line.clear();
            at = end < help.size() && help[end] == ' ' ? end + 1 : end;
        }
    }
    std::fputs("Exit status: 0 when every module played; 2 for a usage error or a file that is\n"
               "not an S3M module; 1 when there is no card or sound device to play on; 128 and\n"
               "the signal's number when a signal stopped it.\n",
               f);
}

int usage_error(const std::string& message) {
    std::fprintf(stderr, "qpplay: %s (see --help)\n", message.c_str());
    return 2;
}

const OptionSpec* find_option(const std::string& name) {
    for (const OptionSpec& o : kOptions)
        if (name == o.name) return &o;
    return nullptr;
}

struct Settings {
    std::vector<std::string> files;
    std::string card = "sb16", wav;
    double seconds = -1;
    bool trace = false, length_only = false;
};

volatile std::sig_atomic_t stop_signal = 0;
void on_signal(int s) { stop_signal = s; }

// Ctrl+C and SIGTERM end the playing at once; the sound library is told to leave them alone.
void take_signals() {
    setenv("SDL_NO_SIGNAL_HANDLERS", "1", 1);
    struct sigaction a {};
    a.sa_handler = on_signal;
    sigemptyset(&a.sa_mask);
    sigaction(SIGINT, &a, nullptr);
    sigaction(SIGTERM, &a, nullptr);
}

const char* card_title(const std::string& c) {
    if (c == "sb1") return "Sound Blaster 1.x";
    if (c == "sb2") return "Sound Blaster 2.0";
    if (c == "sbpro") return "Sound Blaster Pro";
    if (c == "gus") return "Gravis UltraSound";
    return "Sound Blaster 16";
}

// The song's name from the module's header, printable characters only: a name is shown on the
// terminal and must not be able to send it commands.
std::string song_name(const std::vector<uint8_t>& bytes) {
    std::string name;
    for (size_t i = 0; i < 28 && i < bytes.size() && bytes[i]; ++i)
        name += bytes[i] >= 0x20 && bytes[i] < 0x7F ? static_cast<char>(bytes[i]) : '?';
    while (!name.empty() && name.back() == ' ') name.pop_back();
    return name;
}

// Reads a module and checks that the player takes it. On failure prints one line.
bool read_module(const std::string& file, std::vector<uint8_t>& bytes) {
    std::string error;
    if (!read_whole_file(file, bytes, error, kMaxModuleSize)) {
        std::fprintf(stderr, "qpplay: %s\n", error.c_str());
        return false;
    }
    if (bytes.size() < 0x60 || std::memcmp(bytes.data() + 0x2C, "SCRM", 4) != 0 ||
        !load_module_bytes(bytes.data(), bytes.size())) {
        std::fprintf(stderr, "qpplay: %s: not an S3M module\n", file.c_str());
        return false;
    }
    return true;
}

std::string clock_text(double seconds) {
    const long s = static_cast<long>(seconds);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    return text;
}

// What the playing shows: the rows as they are read (--trace), the song's end as it is found,
// and on a terminal one status line rewritten in place.
struct Watch {
    SongEnd end;
    double now = 0;          // song time of the row being read
    double ended_at = -1;    // when the song came back to a row it had played
    bool trace = false;
    bool machine_clock = false;
    uint64_t start_us = 0;
    int order = 0;
    unsigned pattern = 0, row = 0;
};
Watch watch;

void row_read(int order, unsigned pattern, unsigned row) {
    if (watch.machine_clock) watch.now = static_cast<double>(pc_time_us() - watch.start_us) / 1e6;
    watch.order = order;
    watch.pattern = pattern;
    watch.row = row;
    if (song_end_row(watch.end, order, row) && watch.ended_at < 0) watch.ended_at = watch.now;
    if (watch.trace) std::printf("t=%.3f order=%d pattern=%u row=%u\n", watch.now, order, pattern, row);
}

void watch_reset(bool trace) {
    watch = Watch{};
    watch.trace = trace;
    song_end_reset(watch.end);
    on_row_read = row_read;
}

// The sequencer alone, from the song's start for `limit` seconds or, when `to_end`, to the song's
// end if that comes first. Returns the song's length (or the time run).
double sequencer_run(const std::vector<uint8_t>& bytes, const std::string& card, double limit, bool trace, bool to_end) {
    sequencer_reset();
    watch_reset(trace);
    load_module_bytes(bytes.data(), bytes.size());
    song.output_mode = card == "sb1" || card == "sb2" ? 0 : 2;
    start_song();
    song_first_step();
    while (watch.now <= limit) {
        tick_boundary();
        if (to_end && watch.ended_at >= 0) break;
        watch.now += tick_seconds();
    }
    return watch.ended_at >= 0 ? watch.ended_at : watch.now;
}

struct StatusLine {
    bool on = false;
    bool shown = false;
    std::chrono::steady_clock::time_point last{};
};

void status_clear(StatusLine& s) {
    if (s.shown) std::fputs("\r\033[K", stderr), std::fflush(stderr);
    s.shown = false;
}

void status_show(StatusLine& s, const std::string& text, bool force = false) {
    if (!s.on) return;
    const auto now = std::chrono::steady_clock::now();
    if (!force && s.shown && now - s.last < std::chrono::milliseconds(100)) return;
    s.last = now;
    s.shown = true;
    std::fprintf(stderr, "\r\033[K%s", text.c_str());
    std::fflush(stderr);
}

// Plays through the machine: the player started on the emulated card as the reader starts it,
// the card's output taken by the host's audio path into the sound device or a WAV file.
// Returns the exit status: 0, 1 for nothing to play on, 128 + a signal that stopped it.
int play_on_card(const std::vector<uint8_t>& bytes, const Settings& s, const std::string& file, StatusLine& status) {
    const std::string name = song_name(bytes);
    const double length = status.on ? sequencer_run(bytes, s.card, kLongestSong, false, true) : -1;
    MachineOptions o;
    o.console_to_stdout = false;
    o.folder = "/nonexistent-qpplay";
    sound_card_named(s.card, &o.card);  // checked with the arguments
    if (!player_machine_start(o)) return std::fputs("qpplay: the machine did not start\n", stderr), 1;
    watch_reset(s.trace);
    player_initialise();
    load_module_bytes(bytes.data(), bytes.size());
    watch.start_us = pc_time_us();
    watch.machine_clock = true;
    player_start();
    if (!song.playing) return std::fputs("qpplay: the player found no card\n", stderr), 1;
    std::string error;
    if (!audio_open(s.wav, s.wav.empty(), "qpplay", error)) return std::fprintf(stderr, "qpplay: %s\n", error.c_str()), 1;
    if (s.wav.empty() && !audio_device_open()) {
        audio_close();
        return std::fputs("qpplay: nothing to play on; --wav OUT.wav renders into a file\n", stderr), 1;
    }
    // The song's end is found when its first repeated row is read; what the card plays of the
    // rows before that is still on its way to the output for a few blocks.
    constexpr double kTail = 0.1;
    const double limit = s.seconds > 0 ? s.seconds : kLongestSong;
    const double shown_length = s.seconds > 0 && (length < 0 || s.seconds < length) ? s.seconds : length;
    const auto wall_start = std::chrono::steady_clock::now();
    double played = 0;
    while (played < limit && !stop_signal) {
        if (s.seconds <= 0 && watch.ended_at >= 0 && played >= watch.ended_at + kTail) break;
        pc_advance(10000);
        played = static_cast<double>(pc_time_us() - watch.start_us) / 1e6;
        audio_pump();
        if (status.on) {
            char where[96];
            std::snprintf(where, sizeof where, "order %d/%u pattern %u row %u", watch.order, order_count(), watch.pattern,
                          watch.row);
            std::string text = (s.wav.empty() ? "" : "rendering " + s.wav + " | ") + (name.empty() ? file : name) +
                               " | " + card_title(s.card) + " | " + where + " | " + clock_text(played);
            if (shown_length >= 0) text += " / " + clock_text(shown_length);
            status_show(status, text);
        }
        if (s.wav.empty()) std::this_thread::sleep_until(wall_start + std::chrono::microseconds(pc_time_us() - watch.start_us));
    }
    player_stop();
    player_shut_down();
    audio_close();
    pc_shutdown();
    card = PlayerCard{};  // the next module is loaded with no card's memory behind it
    on_row_read = nullptr;
    return stop_signal ? 128 + stop_signal : 0;
}

}  // namespace

int main(int argc, char** argv) {
    Settings s;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.size() > 1 && a[0] == '-') {
            const OptionSpec* o = find_option(a == "-h" ? "--help" : a);
            if (!o) return usage_error("unknown option " + a);
            std::string value;
            if (o->value) {
                if (i + 1 >= argc) return usage_error(a + " takes " + o->value);
                value = argv[++i];
            }
            const std::string name = o->name;
            if (name == "--help") {
                print_usage(stdout);
                return 0;
            } else if (name == "--version") {
                std::printf("qpplay %s\n", QP_VERSION);
                return 0;
            } else if (name == "--trace") {
                s.trace = true;
            } else if (name == "--length") {
                s.length_only = true;
            } else if (name == "--seconds") {
                char* end = nullptr;
                s.seconds = std::strtod(value.c_str(), &end);
                if (value.empty() || *end || !(s.seconds > 0) || s.seconds > 86400)
                    return usage_error("--seconds takes a number of seconds");
            } else if (name == "--wav") {
                s.wav = value;
            } else if (name == "--card") {
                s.card = value;
                SoundCard c;
                if (!sound_card_named(s.card, &c) || c == SoundCard::None)
                    return usage_error("--card takes sb1, sb2, sbpro, sb16 or gus");
            }
        } else {
            s.files.push_back(a);
        }
    }
    if (s.files.empty()) return usage_error("no module given");
    if (!s.wav.empty() && s.files.size() > 1) return usage_error("--wav takes one module");
    // A WAV file counts its bytes in 32 bits: at 44,100 stereo frames a second that is 6 hours.
    if (!s.wav.empty() && s.seconds > 21600) return usage_error("--wav renders at most 21600 seconds");
    // Every file is checked before the first plays: a list is refused as a whole, at once.
    for (const std::string& f : s.files) {
        std::vector<uint8_t> bytes;
        if (!read_module(f, bytes)) return 2;
    }
    const bool sequencer_only = s.length_only || (s.trace && s.wav.empty());
    StatusLine status;
    status.on = !sequencer_only && !s.trace && isatty(STDERR_FILENO);
    if (!sequencer_only) take_signals();
    int result = 0;
    for (const std::string& f : s.files) {
        std::vector<uint8_t> bytes;
        if (!read_module(f, bytes)) return 2;  // changed since it was checked
        if (sequencer_only) {
            const double limit = s.seconds > 0 ? s.seconds : kLongestSong;
            const double length = sequencer_run(bytes, s.card, limit, s.trace, s.seconds <= 0);
            if (s.length_only) {
                if (s.files.size() > 1) std::printf("%s: ", f.c_str());
                std::printf("song_length=%.3f\n", length);
            }
            continue;
        }
        result = play_on_card(bytes, s, f, status);
        status_clear(status);
        if (result != 0) break;
    }
    return result;
}
