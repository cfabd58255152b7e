// What a listener hears, checked against a player that shares none of our code: each module is
// rendered by qpplay on an emulated card into a WAV file and by libopenmpt (nearest-neighbour
// interpolation, 44.1 kHz stereo), and the two are compared as a listener would notice them:
// the loudness of each side in 20 ms windows, once both are put on one time line for the card's
// clock; where the notes begin; the overall pitch; and each side's share of the energy. The
// tolerances, and why the cards may differ from libopenmpt by that much, are in docs/PLAYER.md.
// The real modules come from the fetched corpus (skipped without it); small modules built here
// cover what the corpus lacks: hard-panned channels, fades at speeds 1, 3 and 6, a one-shot
// noise at the very start, a module cut short inside a sample and a pattern loop on two
// channels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdio>
#include <libopenmpt/libopenmpt.hpp>
#include <libopenmpt/libopenmpt_ext.hpp>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "music/s3m_format.h"
#include "tests/support/corpus.h"
#include "tests/support/issue_fixture.h"
#include "tests/support/s3m_builder.h"

namespace {

const std::string kQpplay = QP_BINARY_DIR "/qpplay";
constexpr double kRate = 44100;
constexpr double kCompared = 20;  // seconds of each module compared, less when its song is shorter

struct Sound {
    std::vector<float> left, right;  // -1..1
    size_t frames() const { return left.size(); }
};

Sound from_frames(const int16_t* f, size_t frames) {
    Sound s;
    s.left.resize(frames);
    s.right.resize(frames);
    for (size_t i = 0; i < frames; ++i) {
        s.left[i] = static_cast<float>(f[2 * i] / 32768.0);
        s.right[i] = static_cast<float>(f[2 * i + 1] / 32768.0);
    }
    return s;
}

// What qpplay writes for `seconds` of the module on `card`, as a user runs it.
Sound render_ours(const std::vector<uint8_t>& module, const std::string& card, double seconds) {
    TempDir dir;
    write_bytes(dir.file("m.s3m"), module);
    std::ostringstream cut;
    cut << seconds;
    const auto r = run_program({kQpplay, dir.file("m.s3m"), "--card", card, "--wav", dir.file("m.wav"), "--seconds", cut.str()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    uint32_t rate = 0;
    const std::vector<int16_t> frames = wav_frames(dir.file("m.wav"), &rate);
    EXPECT_EQ(rate, 44100u);
    return from_frames(frames.data(), frames.size() / 2);
}

// libopenmpt's rendering of the same module. Two settings put it where this player stands by
// design, so that what is compared is what could go wrong:
// - every channel starts in the centre: the pseudo-stereo layout plays each channel on both
//   sides (its main voice right, its duplicate left) until a pan command moves it, where
//   libopenmpt would place the channels by their left and right settings;
// - volume slides act on every tick (the header's fast-slides flag): this player runs a row's
//   slide in each of its speed tick passes, where Scream Tracker's usual mode skips the first.
Sound render_reference(std::vector<uint8_t> module, double seconds, double* length) {
    if (module.size() > offsetof(s3m::Header, flags)) module[offsetof(s3m::Header, flags)] |= 0x40;
    std::ostringstream log;
    openmpt::module_ext m(module, log);
    m.set_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH, 1);
    m.set_repeat_count(-1);
    auto* pan = static_cast<openmpt::ext::interactive2*>(m.get_interface(openmpt::ext::interactive2_id));
    for (int32_t c = 0; pan && c < m.get_num_channels(); ++c) pan->set_channel_panning(c, 0.0);
    *length = m.get_duration_seconds();
    const size_t wanted = static_cast<size_t>(seconds * kRate);
    std::vector<int16_t> frames(2 * wanted);
    size_t got = 0;
    while (got < wanted) {
        const size_t n = m.read_interleaved_stereo(44100, std::min<size_t>(4096, wanted - got), frames.data() + 2 * got);
        if (n == 0) break;
        got += n;
    }
    return from_frames(frames.data(), got);
}

// The cards' known clocks. `stretch` is how much longer the song lasts on the card than in
// libopenmpt's exact time: on a Sound Blaster a tick is (rate x 5) div (tempo x 2) mixed frames,
// of which the card plays 510 of every 512 in stereo and 1,023 of every 1,024 in mono (each
// block's last bytes are not transferred), each in 46 us (22,050 Hz asked for, 21,739 Hz
// played); on the Gravis UltraSound a tick is 64 timer periods of (46,600 div tempo) /
// 1,193,182 s. `cents` is the pitch the card plays at against the module's: the Sound Blaster
// mixes for 22,050 Hz and plays at 21,739 Hz, the blocks' unplayed frames shortening the sound
// the same way; the GF1 steps by (Hz div 19) / 1,024 at 19,293.75 frames a second.
double played_share(const std::string& card) { return card == "sb1" || card == "sb2" ? 1023 / 1024.0 : 510 / 512.0; }
double stretch_of(const std::string& card, unsigned tempo) {
    if (!tempo) tempo = 125;
    const double tick = 2.5 / tempo;
    if (card == "gus") return (46600 / tempo) * 64 / 1193182.0 / tick;
    return ((22050 * 5) / (tempo * 2)) * played_share(card) * 46e-6 / tick;
}
double cents_of(const std::string& card) {
    if (card == "gus") return 1200 * std::log2(19293.75 / (19 * 1024.0));
    return 1200 * std::log2(1e6 / 46 / 22050 / played_share(card));
}

double db(double rms) { return 20 * std::log10(rms + 1e-5); }

// The RMS of a side (0 left, 1 right, 2 both as one) over frames [a, b).
double rms(const Sound& s, int side, size_t a, size_t b) {
    b = std::min(b, s.frames());
    if (a >= b) return 0;
    double sum = 0;
    for (size_t i = a; i < b; ++i) {
        const double v = side == 0 ? s.left[i] : side == 1 ? s.right[i] : 0.5 * (s.left[i] + s.right[i]);
        sum += v * v;
    }
    return std::sqrt(sum / static_cast<double>(b - a));
}

// Loudness in dB of windows of `window` seconds every `hop` seconds of the song's time, from
// `from`; `stretch` maps the song's time onto the sound's.
std::vector<double> envelope(const Sound& s, int side, double stretch, double from, double to, double window, double hop) {
    std::vector<double> e;
    for (double t = from; t + window <= to + 1e-9; t += hop) {
        const auto a = static_cast<size_t>(std::lround(t * stretch * kRate));
        const auto b = static_cast<size_t>(std::lround((t + window) * stretch * kRate));
        e.push_back(db(rms(s, side, a, b)));
    }
    return e;
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

void fft(std::vector<std::complex<double>>& a) {
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const double angle = -2 * M_PI / static_cast<double>(len);
        const std::complex<double> w(std::cos(angle), std::sin(angle));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> wk(1);
            for (size_t k = 0; k < len / 2; ++k, wk *= w) {
                const auto u = a[i + k], v = a[i + k + len / 2] * wk;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
        }
    }
}

// The long-term spectrum of frames [a, b) on a scale of cents from 200 Hz to 8 kHz, in dB
// floored 60 dB under its peak.
constexpr double kLowHz = 200, kHighHz = 8000;
std::vector<double> cents_spectrum(const Sound& s, size_t a, size_t b) {
    constexpr size_t kN = 16384;
    std::vector<double> power(kN / 2, 0);
    std::vector<std::complex<double>> buf(kN);
    for (size_t at = a; at + kN <= std::min(b, s.frames()); at += kN / 2) {
        for (size_t i = 0; i < kN; ++i) {
            const double hann = 0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(i) / kN);
            buf[i] = hann * 0.5 * (s.left[at + i] + s.right[at + i]);
        }
        fft(buf);
        for (size_t i = 0; i < kN / 2; ++i) power[i] += std::norm(buf[i]);
    }
    std::vector<double> out;
    for (double f = kLowHz; f < kHighHz; f *= std::pow(2.0, 1 / 1200.0)) {
        const double bin = f * kN / kRate;
        const auto i = static_cast<size_t>(bin);
        const double t = bin - static_cast<double>(i);
        out.push_back(10 * std::log10((1 - t) * power[i] + t * power[i + 1] + 1e-30));
    }
    const double peak = *std::max_element(out.begin(), out.end());
    for (double& v : out) v = std::max(v, peak - 60);
    return out;
}

// The pitch of `ours` against `ref` in cents, from the shift that lines their spectra up best
// (to a tenth of a cent, between whole cents by a parabola through the best three).
double pitch_cents(const Sound& ours, size_t ours_end, const Sound& ref, size_t ref_end) {
    const auto a = cents_spectrum(ours, 0, ours_end), b = cents_spectrum(ref, 0, ref_end);
    auto score = [&](int shift) {
        double sab = 0, saa = 0, sbb = 0, ma = 0, mb = 0;
        size_t n = 0;
        for (size_t i = 0; i < b.size(); ++i) {
            const long j = static_cast<long>(i) + shift;
            if (j < 0 || j >= static_cast<long>(a.size())) continue;
            ma += a[static_cast<size_t>(j)], mb += b[i], ++n;
        }
        ma /= static_cast<double>(n), mb /= static_cast<double>(n);
        for (size_t i = 0; i < b.size(); ++i) {
            const long j = static_cast<long>(i) + shift;
            if (j < 0 || j >= static_cast<long>(a.size())) continue;
            const double x = a[static_cast<size_t>(j)] - ma, y = b[i] - mb;
            sab += x * y, saa += x * x, sbb += y * y;
        }
        return saa > 0 && sbb > 0 ? sab / std::sqrt(saa * sbb) : -1;
    };
    int best = 0;
    double best_score = -2;
    for (int shift = -80; shift <= 80; ++shift) {
        const double c = score(shift);
        if (c > best_score) best_score = c, best = shift;
    }
    const double l = score(best - 1), m = best_score, r = score(best + 1);
    const double d = l - 2 * m + r;
    return best + (d < 0 ? 0.5 * (l - r) / d : 0);
}

// What the comparison found, each figure what a listener would hear differ.
struct Heard {
    double seconds = 0;       // of the song compared
    double level_error = 0;   // dB, mean over the windows where either is heard
    double loud_misses = 0;   // share of those windows off by more than 10 dB
    double onset_ms = 0;      // where the first note begins, ours less libopenmpt's
    double lag_start_ms = 0;  // median of that for the first notes (up to 8, in 4 s)
    double lag_end_ms = 0;    // the same for the notes of the last 4 seconds compared
    double cents = 0;         // pitch, ours against libopenmpt's, less the card's known pitch
    double left_share = 0;    // left side's share of the energy, ours less libopenmpt's
    unsigned notes = 0;       // onsets matched
    bool pitched = false;
};

std::string describe(const Heard& h) {
    char text[300];
    std::snprintf(text, sizeof text,
                  "%.1f s: level %.2f dB (%.1f %% off by 10 dB), onset %+.1f ms, lag %+.0f/%+.0f ms, pitch %+.2f cents, "
                  "left share %+.3f, %u onsets",
                  h.seconds, h.level_error, 100 * h.loud_misses, h.onset_ms, h.lag_start_ms, h.lag_end_ms, h.cents,
                  h.left_share, h.notes);
    return text;
}

Heard compare(const Sound& ours, const Sound& ref, double seconds, const std::string& card, bool stereo, unsigned tempo) {
    Heard h;
    h.seconds = seconds;
    const double stretch = stretch_of(card, tempo);
    // Loudness: every 20 ms window of each side (of both as one on a mono card), after one gain
    // for the whole module (the cards' output tables and libopenmpt's mixer differ in level).
    const std::vector<int> sides = stereo ? std::vector<int>{0, 1} : std::vector<int>{2};
    std::vector<std::vector<double>> mine, theirs;
    double peak = -200;
    for (int side : sides) {
        mine.push_back(envelope(ours, side, stretch, 0, seconds, 0.02, 0.02));
        theirs.push_back(envelope(ref, side, 1, 0, seconds, 0.02, 0.02));
        for (double v : theirs.back()) peak = std::max(peak, v);
    }
    std::vector<double> gains;
    for (size_t s = 0; s < sides.size(); ++s)
        for (size_t k = 0; k < theirs[s].size() && k < mine[s].size(); ++k)
            if (theirs[s][k] > peak - 30 && mine[s][k] > -90) gains.push_back(mine[s][k] - theirs[s][k]);
    const double gain = median(gains), floor = peak - 45;
    double total = 0;
    size_t heard = 0, misses = 0;
    for (size_t s = 0; s < sides.size(); ++s) {
        for (size_t k = 0; k < theirs[s].size() && k < mine[s].size(); ++k) {
            const double a = std::max(mine[s][k] - gain, floor), b = std::max(theirs[s][k], floor);
            if (std::max(a, b) <= floor) continue;
            total += std::abs(a - b);
            misses += std::abs(a - b) > 10;
            ++heard;
        }
    }
    h.level_error = heard ? total / static_cast<double>(heard) : 0;
    h.loud_misses = heard ? static_cast<double>(misses) / static_cast<double>(heard) : 0;
    // Where the notes begin: the moments the loudness (10 ms windows, 1 ms apart) rises by more
    // than 6 dB within 5 ms to within 30 dB of the loudest, at least 60 ms after the one before.
    auto onsets = [](const std::vector<double>& e, double from_ms) {
        std::vector<double> found;
        const double top = *std::max_element(e.begin(), e.end());
        for (size_t i = 0; i < e.size(); ++i) {
            if (e[i] - (i >= 5 ? e[i - 5] : -100.0) > 6 && e[i] > top - 30 && (found.empty() || from_ms + static_cast<double>(i) - found.back() > 60))
                found.push_back(from_ms + static_cast<double>(i));
        }
        return found;
    };
    // The first notes' onsets and those of the last 3 seconds compared, each matched with ours
    // within 40 ms; the median offset of each group.
    auto offsets = [&](double from, double to, std::vector<double>& all) {
        const auto mine = onsets(envelope(ours, 2, stretch, from, to, 0.01, 0.001), from * 1000);
        const auto theirs = onsets(envelope(ref, 2, 1, from, to, 0.01, 0.001), from * 1000);
        std::vector<double> d;
        for (size_t k = 0; k < theirs.size() && d.size() < 8; ++k) {
            double nearest = 1e9;
            for (double m : mine)
                if (std::abs(m - theirs[k]) < std::abs(nearest)) nearest = m - theirs[k];
            if (std::abs(nearest) <= 40) d.push_back(nearest);
        }
        all.insert(all.end(), d.begin(), d.end());
        return d;
    };
    std::vector<double> all;
    const auto first = offsets(0, std::min(seconds, 4.0), all);
    const auto last = offsets(std::max(0.0, seconds - 4), seconds, all);
    h.onset_ms = first.empty() ? 0 : first[0];
    h.lag_start_ms = median(first);
    h.lag_end_ms = last.empty() ? h.lag_start_ms : median(last);
    h.notes = static_cast<unsigned>(first.size() + last.size());
    // Pitch, over the whole stretch compared.
    const auto ref_end = static_cast<size_t>(seconds * kRate), ours_end = static_cast<size_t>(seconds * stretch * kRate);
    h.pitched = seconds > 1;
    if (h.pitched) h.cents = pitch_cents(ours, ours_end, ref, ref_end) - cents_of(card);
    // Each side's share of the energy.
    auto share = [](const Sound& s, size_t end) {
        const double l = rms(s, 0, 0, end), r = rms(s, 1, 0, end);
        return l * l + r * r > 0 ? l * l / (l * l + r * r) : 0.5;
    };
    h.left_share = stereo ? share(ours, ours_end) - share(ref, ref_end) : 0;
    return h;
}

// The tolerances: what the cards may rightly differ in from libopenmpt (docs/PLAYER.md).
struct Tolerances {
    double level_error = 4.0;   // dB, mean over the windows heard
    double loud_misses = 0.08;  // share of windows off by more than 10 dB
    double onset_ms = 10;       // the first note
    double lag_ms = 10;         // the first notes' median offset
    double end_lag_ms = 30;     // the last notes' median offset, and its drift from the first
    double cents = 3;           // pitch, after the card's known pitch: tones built here
    double left_share = 0.08;   // left side's share of the energy
};

void expect_heard_alike(const Heard& h, const Tolerances& t) {
    EXPECT_LT(h.level_error, t.level_error) << describe(h);
    EXPECT_LT(h.loud_misses, t.loud_misses) << describe(h);
    EXPECT_LT(std::abs(h.onset_ms), t.onset_ms) << describe(h);
    EXPECT_LT(std::abs(h.lag_start_ms), t.lag_ms) << describe(h);
    EXPECT_LT(std::abs(h.lag_end_ms), t.end_lag_ms) << describe(h);
    EXPECT_LT(std::abs(h.lag_end_ms - h.lag_start_ms), t.end_lag_ms) << describe(h);
    if (h.pitched) {
        EXPECT_LT(std::abs(h.cents), t.cents) << describe(h);
    }
    EXPECT_LT(std::abs(h.left_share), t.left_share) << describe(h);
}

// ---- The modules built here ----

// A tone of a few harmonics, one cycle every `period` bytes.
std::vector<uint8_t> tone(size_t length, unsigned period) {
    std::vector<uint8_t> t(length);
    for (size_t k = 0; k < length; ++k) {
        const double x = 2 * M_PI * static_cast<double>(k % period) / period;
        t[k] = static_cast<uint8_t>(std::lround(128 + 80 * std::sin(x) + 25 * std::sin(2 * x) + 12 * std::sin(3 * x)));
    }
    return t;
}

S3mLayout toned(uint32_t length, bool looped) {
    S3mLayout s;
    s.sample_length = length;
    s.loop_begin = 0;
    s.loop_end = looped ? length : 0;
    s.sample_data = tone(length, 32);
    s.default_volume = 64;
    return s;
}

// One channel hard left (X00) and one hard right (S8F), at different times and loudness.
std::vector<uint8_t> hard_panned() {
    S3mLayout s = toned(3200, true);
    s.channels = 2;
    s.patterns = {{{0, 0, note(4, 0), 1, 64, cmd('X'), 0x00},
                   {8, 1, note(4, 7), 1, 40, cmd('S'), 0x8F},
                   {16, 0, note(4, 4), 1, 64},
                   {24, 1, 254},
                   {32, 0, note(5, 0), 1, 50},
                   {40, 1, note(4, 9), 1, 40},
                   {48, 0, 254}}};
    return build_s3m(s);
}

// A looped note faded out by D01 on every row at the given speed: 64 steps of one.
std::vector<uint8_t> fade(uint8_t speed) {
    S3mLayout s = toned(3200, true);
    s.speed = speed;
    s.channels = 1;
    s.patterns = {{{0, 0, note(4, 0), 1, 64, cmd('D'), 0x01}}};
    for (unsigned row = 1; row < 64; ++row) s.patterns[0].push_back({row, 0, 0xFF, 0, 0xFF, cmd('D'), 0x01});
    return build_s3m(s);
}

// A one-shot burst of noise from the first row, and again every 8 rows.
std::vector<uint8_t> noise_at_start() {
    S3mLayout s;
    s.sample_length = 4000;
    s.sample_data = random_bytes(4000, 7);
    s.default_volume = 64;
    s.channels = 1;
    s.patterns = {{{0, 0, note(4, 0), 1, 64}}};
    for (unsigned row = 8; row < 64; row += 8) s.patterns[0].push_back({row, 0, note(4, row % 16 ? 5 : 0), 1, 48});
    return build_s3m(s);
}

// A one-shot tone of 20,000 bytes in a file that ends 6,000 bytes into it.
std::vector<uint8_t> cut_short() {
    S3mLayout s = toned(20000, false);
    s.channels = 1;
    s.patterns = {{{0, 0, note(4, 0), 1, 64}, {32, 0, note(4, 5), 1, 64}}};
    auto m = build_s3m(s);
    m.resize(m.size() - 14000);
    return m;
}

// Rows 0 to 3 looped by SB1 in two channels on row 3 (played twice), then silence and a note.
// Different by design: Scream Tracker's one loop counter, stepped by each channel's SB1, never
// lets this loop end (libopenmpt plays it so); this player counts a loop once a row, on every
// card, so its reference is the same module with the SB1 in one channel only.
std::vector<uint8_t> loop_on_two_channels(bool both) {
    S3mLayout s = toned(3200, true);
    s.channels = 2;
    s.patterns = {{{0, 0, note(4, 0), 1, 64, cmd('S'), 0xB0},
                   {0, 1, note(4, 7), 1, 48},
                   {2, 0, note(4, 4), 1, 64},
                   {3, 0, 0xFF, 0, 0xFF, cmd('S'), 0xB1},
                   {3, 1, 0xFF, 0, 0xFF, both ? cmd('S') : uint8_t{0xFF}, both ? uint8_t{0xB1} : uint8_t{0}},
                   {4, 0, 254},
                   {4, 1, 254},
                   {20, 0, note(5, 0), 1, 64},
                   {28, 0, 254}}};
    return build_s3m(s);
}

struct Built {
    const char* name;
    std::vector<uint8_t> (*make)();
    double seconds;                          // compared: the song's length, less a tenth of a second
    std::vector<uint8_t> (*reference)() = nullptr;  // what libopenmpt plays instead, when not `make`
};
const Built kBuilt[] = {
    {"HardPanned", hard_panned, 7.5},
    {"FadeAtSpeed1", [] { return fade(1); }, 1.2},
    {"FadeAtSpeed3", [] { return fade(3); }, 3.7},
    {"FadeAtSpeed6", [] { return fade(6); }, 7.5},
    {"NoiseAtTheStart", noise_at_start, 7.5},
    {"CutShort", cut_short, 7.5},
    {"LoopOnTwoChannels", [] { return loop_on_two_channels(true); }, 8, [] { return loop_on_two_channels(false); }},
};

// ---- The real modules of the corpus ----

const char* const kCorpus[] = {
    "gl-117-data-ambient",  "gl-117-data-dark",     "gl-117-data-electro",      "gl-117-data-loser",
    "gl-117-data-softtec",  "gl-117-data-standby",  "gl-117-data-stars",        "gl-117-data-winner",
    "pachi-data-credits",   "pachi-data-menu",      "pachi-data-stage1",        "pachi-data-stage3",
    "pachi-data-stage4",    "penguin-command-datajack", "penguin-command-icefront", "penguin-command-ramagard",
};

const std::vector<uint8_t>* corpus_module(const std::string& name) {
    static const std::map<std::string, std::vector<uint8_t>> files = [] {
        std::map<std::string, std::vector<uint8_t>> m;
        for (auto& f : corpus_files("s3m")) m[f.name.substr(0, f.name.rfind('.'))] = f.data;
        return m;
    }();
    auto it = files.find(name);
    return it == files.end() ? nullptr : &it->second;
}

// Real modules that differ from libopenmpt by design in one respect, with the reason; that
// check alone is widened for them.
struct ByDesign {
    const char* module;
    const char* card;  // "" for every card
    double cents;      // the pitch tolerance instead
    const char* reason;
};
const ByDesign kByDesign[] = {
    {"gl-117-data-standby", "", 80,
     "samples at 22 to 44 kHz (C2SPD 22,050 and 44,100) stepped without interpolation at the card's own "
     "rate (21.7 or 19.3 kHz): their aliases fold back into the band and pull the spectra's match half a "
     "semitone off, where libopenmpt's aliases at 44.1 kHz fall elsewhere"},
    {"gl-117-data-stars", "sb16", 80, "the same: samples at up to 31 kHz stepped at 21.7 kHz"},
};

// Compares the first `seconds` of the module (0: of its song as libopenmpt finds it, up to 20)
// with libopenmpt's rendering of `reference`.
void listen(const std::vector<uint8_t>& module, const std::vector<uint8_t>& reference, const std::string& card,
            bool stereo, double seconds, const Tolerances& t) {
    double length = 0;
    Sound ref = render_reference(reference, kCompared, &length);
    if (seconds <= 0) seconds = std::min(kCompared, length > 0.5 ? length - 0.1 : length);
    const unsigned tempo = module.size() > s3m::kInitialTempo ? module[s3m::kInitialTempo] : 125;
    Sound ours = render_ours(module, card, seconds * stretch_of(card, tempo) + 0.2);
    ASSERT_GT(ref.frames(), 0u);
    ASSERT_GT(ours.frames(), 0u);
    const Heard h = compare(ours, ref, seconds, card, stereo, tempo);
    std::printf("listening %s: %s\n", card.c_str(), describe(h).c_str());
    expect_heard_alike(h, t);
}

struct Case {
    std::string module;
    std::string card;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.module << " on " << c.card; }

std::vector<Case> built_cases() {
    std::vector<Case> cases;
    for (const Built& b : kBuilt)
        for (const char* card : {"sb1", "sb16", "gus"}) cases.push_back({b.name, card});
    return cases;
}
std::vector<Case> corpus_cases() {
    std::vector<Case> cases;
    for (const char* m : kCorpus)
        for (const char* card : {"sb16", "gus"}) cases.push_back({m, card});
    return cases;
}
std::string case_name(const testing::TestParamInfo<Case>& info) {
    std::string n = info.param.module + "_" + info.param.card;
    for (char& c : n)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return n;
}

class ListeningBuilt : public testing::TestWithParam<Case> {};
class ListeningCorpus : public testing::TestWithParam<Case> {};

TEST_P(ListeningBuilt, SoundsAsLibopenmptPlaysIt) {
    const Case& c = GetParam();
    for (const Built& b : kBuilt)
        if (c.module == b.name) {
            // The GF1 steps by its frequency register / 1,024, which the player writes as Hz div
            // 19 and whose bit 0 the card does not use: up to two of its steps flat, and a step
            // near C-4 (440) is 3.9 cents. The built tones' notes (C-4 to C-5) come out 0.6 to
            // 5.3 cents flat beyond the card's known pitch; on the Sound Blasters under 1 cent.
            Tolerances t;
            if (c.card == "gus") t.cents = 6;
            listen(b.make(), b.reference ? b.reference() : b.make(), c.card, c.card != "sb1", b.seconds, t);
        }
}

TEST_P(ListeningCorpus, SoundsAsLibopenmptPlaysIt) {
    const Case& c = GetParam();
    const std::vector<uint8_t>* module = corpus_module(c.module);
    if (!module) GTEST_SKIP() << "corpus not fetched";
    // Real modules: slides, vibratos and arpeggios land on other periods than libopenmpt's, and
    // samples far from the card's rate alias without interpolation, so the pitch is checked to
    // within 15 cents (a wrong semitone is 100).
    Tolerances t;
    t.cents = 15;
    for (const ByDesign& d : kByDesign)
        if (c.module == d.module && (!*d.card || c.card == d.card)) t.cents = d.cents;
    listen(*module, *module, c.card, true, 0, t);
}

// A module whose only channel is panned hard left (X00, and S80 alike) stays on the left in
// qpplay's WAV on the Sound Blaster 16 in every 2 ms, however the host's 10 ms pieces cut the
// card's byte pairs; and its tone is at the card's pitch: a 32-byte cycle of C-4 (8,362 Hz)
// stepped for 22,050 Hz and played at 510 of each 512 frames 46 us apart, 258.64 Hz. Dropping
// the odd byte of a piece swapped the sides every 10 to 16 ms and raised the pitch by 0.2 %.
TEST(Listening, AChannelPannedLeftStaysLeftOnTheSoundBlaster16) {
    for (uint8_t pan_command : {cmd('X'), cmd('S')}) {
        SCOPED_TRACE(pan_command == cmd('X') ? "X00" : "S80");
        S3mLayout s = toned(3200, true);
        for (size_t k = 0; k < s.sample_data.size(); ++k)  // a plain sine: one rising zero crossing a cycle
            s.sample_data[k] = static_cast<uint8_t>(std::lround(128 + 100 * std::sin(2 * M_PI * static_cast<double>(k % 32) / 32)));
        s.channels = 1;
        s.patterns = {{{0, 0, note(4, 0), 1, 64, pan_command, static_cast<uint8_t>(pan_command == cmd('X') ? 0x00 : 0x80)}}};
        const Sound heard = render_ours(build_s3m(s), "sb16", 5);
        ASSERT_GT(heard.frames(), static_cast<size_t>(4.9 * kRate));
        unsigned right_windows = 0, windows = 0;
        for (size_t at = static_cast<size_t>(0.1 * kRate); at + 88 <= heard.frames(); at += 88, ++windows)
            right_windows += rms(heard, 1, at, at + 88) > 0.01 * rms(heard, 0, at, at + 88);
        EXPECT_EQ(right_windows, 0u) << "of " << windows << " windows of 2 ms";
        // The tone's frequency from the rising zero crossings of both sides as one (between
        // samples, on a straight line), so that it is measured even were the sides to swap.
        std::vector<double> mid(heard.frames());
        double mean = 0;
        for (size_t i = 0; i < heard.frames(); ++i) mean += mid[i] = heard.left[i] + heard.right[i];
        mean /= static_cast<double>(heard.frames());
        double first = -1, last = -1;
        unsigned cycles = 0;
        for (size_t i = static_cast<size_t>(0.1 * kRate); i + 1 < heard.frames(); ++i) {
            const double a = mid[i] - mean, b = mid[i + 1] - mean;
            if (a < 0 && b >= 0) {
                const double at = static_cast<double>(i) + a / (a - b);
                if (first < 0) first = at;
                else ++cycles, last = at;
            }
        }
        ASSERT_GT(cycles, 1000u);
        const double hz = cycles / ((last - first) / kRate);
        const double expected = (uint32_t{8362} * 65536 / 22050) / 65536.0 * (1e6 / 46) * 512 / 510 / 32;
        EXPECT_NEAR(hz / expected, 1.0, 2e-4) << hz << " Hz against " << expected;
    }
}

INSTANTIATE_TEST_SUITE_P(Modules, ListeningBuilt, testing::ValuesIn(built_cases()), case_name);
INSTANTIATE_TEST_SUITE_P(Modules, ListeningCorpus, testing::ValuesIn(corpus_cases()), case_name);

}  // namespace
