// qpplay: plays S3M modules through the reader's own player, one after another.
// By default each module plays on the host's sound device through the emulated card, as the
// reader plays it, to the song's end; on a terminal keys pause, seek and move through the list.
// --wav renders the same into a file (or standard output) as fast as it can. --trace (without
// --wav) and --length run the sequencer alone, without sound. The options are in one table
// below, which --help prints.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/files.h"
#include "play/audio.h"
#include "play/player_machine.h"
#include "music/card.h"
#include "music/player.h"
#include "music/s3m.h"
#include "music/s3m_format.h"
#include "music/sequencer.h"
#include "pc/machine.h"
#include "play/render.h"
#include "tools/qpplay/terminal.h"

namespace {

struct OptionSpec {
    const char* name;
    const char* value;  // the value's name, or null for a switch
    const char* help;
};

const OptionSpec kOptions[] = {
    {"--wav", "OUT.wav", "render the card's output into a WAV file (16-bit stereo, 44,100 Hz) to the song's end, "
                         "as fast as it can and the same every time (one module only); --wav - writes it to "
                         "standard output"},
    {"--seconds", "N", "play or render exactly the first N seconds, on past the song's end if it is shorter (a "
                       "WAV file at most 21600, the six hours its header can count)"},
    {"--card", "NAME", "the emulated card: sb1, sb2, sbpro, sb16 (the default) or gus; sb1 and sb2 play mono"},
    {"--trace", nullptr, "print a line per row read: t=SECONDS order=O pattern=P row=R (without --wav the "
                         "sequencer runs alone, without sound)"},
    {"--length", nullptr, "run the sequencer alone and print song_length=SECONDS, the time at which the song "
                          "first comes back to a row it has played"},
    {"-h, --help", nullptr, "print this help and exit"},
    {"--version", nullptr, "print the version and exit"},
};

// A seek with Left or Right moves this far.
constexpr double kSeekSeconds = 10;

void print_usage(FILE* f) {
    std::fputs("Usage: qpplay [OPTION]... FILE.s3m...\n"
               "Plays S3M modules one after another through the reader's player on an emulated\n"
               "sound card, on the sound device or into a WAV file, each to its song's end.\n"
               "A file that is not a module is named and skipped. Ctrl+C stops.\n",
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
    std::fputs("Keys, while playing on the sound device with a terminal as standard input:\n"
               "  q, Esc             quit\n"
               "  space              pause, and play on\n"
               "  Left, Right        seek 10 seconds back or forward\n"
               "  n, p               the next or the previous module\n"
               "Exit status: 0 when the modules played, to the list's end or until q or Esc;\n"
               "2 for a usage error, or when a file was skipped (not an S3M module, or not\n"
               "readable), also when q or Esc ended the list after that; 1 when there is no\n"
               "card or sound device to play on, or the WAV could not be written; 128 and the\n"
               "signal's number when a signal stopped it: 141, and nothing said, when the\n"
               "reader of --wav - went away (as a filter ends under head).\n",
               f);
}

int usage_error(const std::string& message) {
    std::fprintf(stderr, "qpplay: %s (see --help)\n", printable(message).c_str());
    return 2;
}

const OptionSpec* find_option(const std::string& name) {
    for (const OptionSpec& o : kOptions)
        if (name == o.name) return &o;
    return nullptr;
}

struct Settings {
    std::vector<std::string> files;
    CardRun run;  // the card, the cut, --trace
    std::string wav;
    bool length_only = false;
};

// ---- What is shown ----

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

std::string clock_text(double seconds) {
    const long s = static_cast<long>(seconds);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    return text;
}

struct StatusLine {
    bool shown = false;
    int columns = 0;  // those the line shown takes
    std::chrono::steady_clock::time_point last{};
};
StatusLine status;

void status_clear() {
    if (status.shown) std::fputs("\r\033[K", stderr), std::fflush(stderr);
    status.shown = false;
}

// After the terminal was made narrower: a terminal that rewraps its lines has made the line
// shown into several rows, the cursor on the last; all of them are cleared, not that one alone.
void status_clear_after_resize() {
    if (status.shown && terminal_reflows() && status.columns > term.width) {
        const int above = (status.columns - 1) / term.width;
        std::fprintf(stderr, "\r\033[%dA\033[J", above);
        std::fflush(stderr);
        status.shown = false;
    }
    status_clear();
}

// One line, rewritten in place at most ten times a second, never wider than the terminal.
void status_show(const std::string& text, bool force) {
    if (!term.status) return;
    const auto now = std::chrono::steady_clock::now();
    if (!force && status.shown && now - status.last < std::chrono::milliseconds(100)) return;
    status.last = now;
    status.shown = true;
    const std::string shown = terminal_text(text, term.width - 1);
    status.columns = terminal_columns(shown);
    std::fprintf(stderr, "\r\033[K%s", shown.c_str());
    std::fflush(stderr);
}

// Reads a module and checks that the player takes it. On failure names the file in one line.
bool read_module(const std::string& file, std::vector<uint8_t>& bytes) {
    std::string error;
    if (!read_whole_file(file, bytes, error, kMaxModuleSize)) {
        std::fprintf(stderr, "qpplay: %s; skipped\n", printable(error).c_str());
        return false;
    }
    if (!playable_module(bytes)) {
        std::fprintf(stderr, "qpplay: %s: not an S3M module; skipped\n", printable(file).c_str());
        return false;
    }
    return true;
}

// ---- The sequencer alone, and the song's end ----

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
    on_row_read = nullptr;
    return watch.ended_at >= 0 ? watch.ended_at : watch.now;
}

// A few lines on the module before it plays: its file, title, size, the card and the length.
void print_information(const std::vector<uint8_t>& bytes, const Settings& s, const std::string& file, double length) {
    if (!term.status) return;
    status_clear();
    load_module_bytes(bytes.data(), bytes.size());
    unsigned channels = 0;
    for (unsigned k = 0; k < 32; ++k) channels += module_u8(s3m::kChannelSettings + k) != 0xFF;
    // Pseudo-stereo gives each of the first 16 channels a pair of voices, and no more.
    const bool mono = s.run.card == "sb1" || s.run.card == "sb2";
    const std::string name = song_name(bytes);
    const auto count = [](unsigned n, const char* what) { return std::to_string(n) + " " + what + (n == 1 ? "" : "s"); };
    std::string shape = count(channels, "channel");
    if (!mono && channels > 16) shape += " (16 played)";
    shape += ", " + count(instrument_count(), "instrument") + ", " + count(pattern_count(), "pattern") + ", " +
             count(order_count(), "order");
    std::string how_long = length >= kLongestSong ? "no end within " + clock_text(kLongestSong) : clock_text(length);
    if (s.run.seconds > 0) how_long += ", played for " + clock_text(s.run.seconds);
    const std::string lines[] = {
        "File:     " + file,
        "Title:    " + (name.empty() ? std::string("(none)") : name),
        "Module:   " + shape,
        "Card:     " + std::string(card_title(s.run.card)),
        "Length:   " + how_long,
    };
    for (const std::string& line : lines)
        for (const std::string& row : terminal_rows(line, term.width - 1)) std::fprintf(stderr, "%s\n", row.c_str());
    std::fflush(stderr);
}

// ---- Playing on the card ----

// The module on a fresh machine with the player started on the card; false, with one line
// said, when there is nothing to play on.
bool start_card(const std::vector<uint8_t>& bytes, const Settings& s) {
    std::string error;
    if (card_start(bytes, s.run, error)) return true;
    std::fprintf(stderr, "qpplay: %s\n", printable(error).c_str());
    return false;
}

// The WAV's frames when it goes to a pipe, whose header must give them first: the cut's, or
// those of a silent run of the card to the song's end (the run is the same every time).
uint32_t frames_to_make(const std::vector<uint8_t>& bytes, const Settings& s) {
    if (s.run.seconds > 0) return static_cast<uint32_t>(std::llround(s.run.seconds * kAudioRate));
    Settings silent = s;
    silent.run.trace = false;
    if (!start_card(bytes, silent)) return 0;
    while (card_step(silent.run, UINT64_MAX, false) && !stop_signal) {
    }
    const uint64_t frames = audio_frames_by(pc_time_us() - watch.start_us);
    card_stop();
    return static_cast<uint32_t>(frames);
}

bool output_open(const Settings& s, uint32_t stream_frames) {
    if (s.wav == "-") {
        audio_open_wav_stream(STDOUT_FILENO, "qpplay: standard output", stream_frames);
        return true;
    }
    std::string error;
    if (!audio_open(s.wav, s.wav.empty(), nullptr, error)) return std::fprintf(stderr, "qpplay: %s\n", printable(error).c_str()), false;
    if (s.wav.empty() && !audio_device_open()) {
        audio_close();
        status_clear();
        std::fprintf(stderr, "qpplay: no sound device to play on (%s); --wav OUT.wav renders into a file\n", printable(error).c_str());
        return false;
    }
    return true;
}

enum class Outcome { Ended, Next, Previous, Quit, Stopped, Failed };

// Plays (or renders) one module through the machine, the card's output taken by the host's
// audio path into the sound device or a WAV file.
Outcome play_on_card(const std::vector<uint8_t>& bytes, const Settings& s, const std::string& file) {
    const bool live = s.wav.empty();
    double length = -1;
    if (term.status) {
        length = sequencer_run(bytes, s.run.card, kLongestSong, false, true);
        print_information(bytes, s, file, length);
    }
    const uint32_t stream_frames = s.wav == "-" && !audio_stream_rewritable(STDOUT_FILENO) ? frames_to_make(bytes, s) : 0;
    if (stop_signal) return Outcome::Stopped;
    if (!start_card(bytes, s)) return Outcome::Failed;
    if (!output_open(s, stream_frames)) return card_stop(), Outcome::Failed;
    const std::string name = song_name(bytes).empty() ? file : song_name(bytes);
    const std::string target = s.wav == "-" ? "standard output" : s.wav;
    const double shown_length = s.run.seconds > 0 ? s.run.seconds : length;
    bool paused = false, heard = true;  // heard: the outputs are open
    // The wall clock's time of the machine's `wall_us`: playing keeps the machine in step with it.
    auto wall = std::chrono::steady_clock::now();
    uint64_t wall_us = pc_time_us();
    const auto resync = [&] {
        wall = std::chrono::steady_clock::now();
        wall_us = pc_time_us();
    };
    const auto hear = [&](bool on) {
        if (on && !heard && !output_open(s, 0)) return false;
        if (!on && heard) audio_close();
        heard = on;
        resync();
        return true;
    };
    // A seek runs the card ahead without sound, from the song's start when it goes back.
    const auto seek = [&](double to) {
        const bool was_heard = heard;
        hear(false);
        if (to < played_seconds() && !start_card(bytes, s)) return false;
        const uint64_t until = watch.start_us + static_cast<uint64_t>(std::max(0.0, to) * 1e6);
        while (pc_time_us() < until && card_step(s.run, until, false) && !stop_signal) {
        }
        return hear(was_heard && !paused);
    };
    Outcome outcome = Outcome::Ended;
    for (bool force = true;; force = false) {
        if (stop_signal) {
            outcome = Outcome::Stopped;
            break;
        }
        if (continued) {
            // Whoever stopped qpplay may have set the terminal as it likes meanwhile.
            continued = 0;
            if (term.keys && tcgetpgrp(STDIN_FILENO) == getpgrp()) term.raw = false;
            terminal_keys_on();
            resync();
            force = true;
        }
        if (suspending) {
            suspending = 0;
            hear(false);
            status_clear();
            terminal_restore();
            signal(SIGTSTP, SIG_DFL);
            std::raise(SIGTSTP);  // stopped here until continued
            signal(SIGTSTP, on_suspend);
            terminal_keys_on();
            if (!hear(!paused)) return card_stop(), Outcome::Failed;
            force = true;
        }
        if (resized) {
            resized = 0;
            terminal_measure();
            status_clear_after_resize();
            force = true;
        }
        bool failed = false;
        double seek_by = 0;  // the arrows typed since the last look, as one seek (a key held down)
        for (const TerminalKey k : read_keys()) {
            force = true;
            if (k == TerminalKey::Quit) outcome = Outcome::Quit;
            if (k == TerminalKey::Next) outcome = Outcome::Next;
            if (k == TerminalKey::Previous) outcome = Outcome::Previous;
            if (k == TerminalKey::Pause) {
                paused = !paused;
                failed = !hear(!paused);
            }
            if (k == TerminalKey::Back) seek_by -= kSeekSeconds;
            if (k == TerminalKey::Forward) seek_by += kSeekSeconds;
            if (failed || outcome != Outcome::Ended) break;
        }
        if (!failed && outcome == Outcome::Ended && seek_by != 0) failed = !seek(played_seconds() + seek_by);
        if (failed) return card_stop(), Outcome::Failed;
        if (outcome != Outcome::Ended) break;
        if (!paused && !card_step(s.run, UINT64_MAX, heard)) break;
        if (term.status) {
            char where[96];
            std::snprintf(where, sizeof where, "order %d/%u pattern %u row %u", watch.order, order_count(), watch.pattern,
                          watch.row);
            // The time first: a narrow terminal cuts the line's end.
            std::string text = clock_text(played_seconds());
            if (shown_length >= 0) text += " / " + clock_text(shown_length);
            text += std::string(paused ? " paused" : "") + (live ? "" : " | rendering " + target) + " | " + name + " | " +
                    card_title(s.run.card) + " | " + where;
            status_show(text, force);
        }
        if (live) {
            const auto due = wall + std::chrono::microseconds(pc_time_us() - wall_us);
            wait_for(paused ? std::chrono::steady_clock::now() + std::chrono::milliseconds(100) : due);
        }
    }
    std::string error;
    const bool written = !heard || audio_close(&error);
    card_stop();
    // The reader of standard output gone (a pipe to head closed) is the end a filter takes
    // quietly; any other fault of the WAV is said.
    if (!written && stop_signal != SIGPIPE) std::fprintf(stderr, "%s\n", printable(error).c_str());
    if (!written && outcome != Outcome::Stopped && stop_signal != SIGPIPE) return Outcome::Failed;
    if (stop_signal) return Outcome::Stopped;
    return outcome;
}

int run(int argc, char** argv) {
    Settings s;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.size() > 1 && a[0] == '-') {
            const OptionSpec* o = find_option(a == "-h" || a == "--help" ? "-h, --help" : a);
            if (!o) return usage_error("unknown option " + a);
            std::string value;
            if (o->value) {
                if (i + 1 >= argc) return usage_error(a + " takes " + o->value);
                value = argv[++i];
            }
            const std::string name = o->name;
            if (name == "-h, --help") {
                print_usage(stdout);
                return 0;
            } else if (name == "--version") {
                std::printf("qpplay %s\n", QP_VERSION);
                return 0;
            } else if (name == "--trace") {
                s.run.trace = true;
            } else if (name == "--length") {
                s.length_only = true;
            } else if (name == "--seconds") {
                char* end = nullptr;
                s.run.seconds = std::strtod(value.c_str(), &end);
                if (value.empty() || *end || !(s.run.seconds > 0) || s.run.seconds > 86400)
                    return usage_error("--seconds takes a number of seconds");
            } else if (name == "--wav") {
                s.wav = value;
                if (s.wav.empty()) return usage_error("--wav takes OUT.wav");
            } else if (name == "--card") {
                s.run.card = value;
                SoundCard c;
                if (!sound_card_named(s.run.card, &c) || c == SoundCard::None)
                    return usage_error("--card takes sb1, sb2, sbpro, sb16 or gus");
            }
        } else {
            s.files.push_back(a);
        }
    }
    if (s.files.empty()) return usage_error("no module given");
    if (!s.wav.empty() && s.files.size() > 1) return usage_error("--wav takes one module");
    // A WAV file counts its bytes in 32 bits: at 44,100 stereo frames a second that is 6 hours.
    if (!s.wav.empty() && s.run.seconds > 21600) return usage_error("--wav renders at most 21600 seconds");
    if (s.wav == "-" && isatty(STDOUT_FILENO)) return usage_error("--wav - writes the WAV to standard output, a terminal");
    if (s.wav == "-" && s.run.trace) return usage_error("--trace prints to standard output, which --wav - takes");
    const bool sequencer_only = s.length_only || (s.run.trace && s.wav.empty());
    term.status = !sequencer_only && !s.run.trace && isatty(STDERR_FILENO);
    term.keys = !sequencer_only && s.wav.empty() && isatty(STDIN_FILENO);
    if (term.status) terminal_measure();
    if (!sequencer_only) take_signals(s.wav.empty());
    terminal_keys_on();
    // A file that is not a module is named and skipped when its turn comes; the others play.
    std::vector<bool> skipped(s.files.size(), false);
    bool any_skipped = false;
    for (size_t i = 0; i < s.files.size();) {
        std::vector<uint8_t> bytes;
        if (skipped[i] || !read_module(s.files[i], bytes)) {
            any_skipped = true;
            skipped[i] = true;
            ++i;
            continue;
        }
        if (sequencer_only) {
            const double limit = s.run.seconds > 0 ? s.run.seconds : kLongestSong;
            const double length = sequencer_run(bytes, s.run.card, limit, s.run.trace, s.run.seconds <= 0);
            if (s.length_only) {
                if (s.files.size() > 1) std::printf("%s: ", printable(s.files[i]).c_str());
                std::printf("song_length=%.3f\n", length);
            }
            ++i;
            continue;
        }
        const Outcome o = play_on_card(bytes, s, s.files[i]);
        status_clear();
        if (o == Outcome::Stopped) return 128 + stop_signal;
        if (o == Outcome::Failed) return 1;
        if (o == Outcome::Quit) break;
        if (o == Outcome::Previous) {
            // Back to the module before, past those skipped; the first starts again.
            for (size_t j = i; j > 0;)
                if (!skipped[--j]) {
                    i = j;
                    break;
                }
            continue;
        }
        ++i;
    }
    return any_skipped ? 2 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_CTYPE, "");
    std::atexit(terminal_restore);
    const int status = run(argc, argv);
    status_clear();
    terminal_restore();
    return status;
}
