#include "music/sb_mix.h"

#include <algorithm>
#include <cstring>

#include "music/s3m.h"
#include "music/s3m_format.h"
#include "music/sequencer.h"

uint8_t volume_table[65][256];
uint16_t pan_table[16][256][2];
uint8_t output_table[8192];
uint16_t mix_buffer[kMixWords];

namespace {
constexpr uint8_t kGainOfVoices[33] = {0,  2,  4,  7,  10, 12, 14, 15, 16, 16, 16, 17, 17, 17, 17, 18, 18,
                                       18, 18, 18, 19, 19, 19, 19, 19, 19, 20, 20, 20, 20, 20, 20, 20};

uint16_t scaled(int b, int g) { return static_cast<uint16_t>(((b * g) >> 6) + 128 - 2 * g); }
}  // namespace

void mix_reset() {
    std::memset(volume_table, 0, sizeof volume_table);
    std::memset(pan_table, 0, sizeof pan_table);
    std::memset(output_table, 0, sizeof output_table);
    std::memset(mix_buffer, 0, sizeof mix_buffer);
}

void build_volume_tables() {
    for (int v = 0; v <= 64; ++v)
        for (int s = 0; s < 256; ++s) volume_table[v][s] = static_cast<uint8_t>(((s * v) >> 6) + 128 - 2 * v);
    for (int p = 0; p < 16; ++p) {
        auto gain = [](int k) { return k == 0 ? 0 : 4 * k + 4; };
        for (int b = 0; b < 256; ++b) {
            pan_table[p][b][0] = scaled(b, gain(15 - p));
            pan_table[p][b][1] = scaled(b, gain(p));
        }
    }
}

void build_output_table() {
    const int voices_n = song.voice_count;
    int duplicates = 0;
    if (song.output_mode != 0)
        for (unsigned i = 0; i < kVoices; ++i) duplicates += (voices[i].setting & 0x60) == 0x40 ? 2 : 0;
    int a = (song.master_volume & 0x7F) + duplicates;
    if (song.output_mode != 0) a = (a * 11) >> 3;
    a = (a * song.global_volume) >> 6;
    a = (a * kGainOfVoices[voices_n > 32 ? 32 : voices_n]) >> 4;
    if (a == 0) {
        for (auto& e : output_table) e = 128;
        return;
    }
    const int w = (voices_n * 4096) / a;
    const int lo = (voices_n * 256 - w) >> 1, hi = lo + w;
    const int span = hi - lo ? hi - lo : 1;
    for (int i = 0; i < 8192; ++i) {
        if (i < lo) output_table[i] = 0;
        else if (i >= hi) output_table[i] = 255;
        else output_table[i] = static_cast<uint8_t>(((i - lo) * 256) / span);
    }
}

namespace {

// Whether a voice plays anything at all: started, switched on and short of its sample's end.
bool sounding(const Voice& v) {
    return v.position != -1 && !(v.setting & s3m::kChannelOff) && static_cast<uint32_t>(v.position) < v.sample_end;
}

// A looped sample whose position was set at or past its end (a sample offset beyond it) plays
// from where stepping back by whole loop lengths brings it, as if it had run there.
void wrap_into_loop(Voice& v) {
    if (v.position == -1 || !v.loop || !v.loop_length || static_cast<uint32_t>(v.position) < v.sample_end) return;
    const uint32_t begin = v.sample_end - v.loop_length;
    v.position = static_cast<int32_t>(begin + (static_cast<uint32_t>(v.position) - begin) % v.loop_length);
}

// How a voice lands in the mix buffer: one word a frame (mono), a pair through the pan table,
// or, for a voice panned hard to one side, only that side's word: the pan table gives the other
// side a constant 128, which the caller adds for all such voices at once.
enum Layout { kMono, kPair, kRightOnly, kLeftOnly };

// Outside the module image a sample holds silence, the unsigned centre: a module cut short (or
// one whose sample pointers lead past its end) goes quiet there rather than give the lowest value
// the card has, full-scale DC.
constexpr uint8_t kSilentByte = 0x80;

// One voice over a run of frames, with everything it needs in locals: the sample's bytes (read
// within a 64 KB window from its start, as the original mixer does, and silence past the image), the
// 16.16 position and step, the volume row. It adds to what the buffer holds.
template <Layout L>
void mix_voice(Voice& v, uint16_t* out, unsigned frames) {
    const size_t image = module_image.size();
    const uint8_t* base = v.sample < image ? module_image.data() + v.sample : nullptr;
    const uint32_t available = base ? static_cast<uint32_t>(image - v.sample) : 0;
    const uint8_t* row = volume_table[v.volume > 64 ? 64 : v.volume];
    const uint16_t(*pan)[2] = pan_table[v.pan & 15];
    const uint32_t end = v.sample_end, loop_length = v.loop && v.loop_length ? v.loop_length : 0;
    const uint32_t step_whole = v.step >> 16, step_fraction = v.step & 0xFFFF;
    uint32_t position = static_cast<uint32_t>(v.position), fraction = v.fraction;
    bool silent = !sounding(v);
    // Adds one frame's byte to the output.
    auto put = [out](unsigned at, const uint16_t (*pan_row)[2], uint8_t y) {
        if (L == kRightOnly) {
            out[2 * at + 1] = static_cast<uint16_t>(out[2 * at + 1] + y);
        } else if (L == kLeftOnly) {
            out[2 * at] = static_cast<uint16_t>(out[2 * at] + y);
        } else if (L == kPair) {
            // The two words never carry into each other: a sum of 32 voices stays below 8,192.
            uint32_t pair, sum;
            std::memcpy(&pair, pan_row[y], 4);
            std::memcpy(&sum, out + 2 * at, 4);
            sum += pair;
            std::memcpy(out + 2 * at, &sum, 4);
        } else {
            out[at] = static_cast<uint16_t>(out[at] + y);
        }
    };
    const uint64_t step = v.step;
    unsigned f = 0;
    while (f < frames && !silent) {
        // Frames whose step stays short of the end and whose bytes all lie inside the image and
        // the 64 KB window need no checks: they run in a tight loop on a 48.16 position.
        const uint64_t at = uint64_t{position} << 16 | fraction, limit = uint64_t{end} << 16;
        uint64_t run = step ? (limit - at - 1) / step : frames - f;
        if (run > frames - f) run = frames - f;
        const uint64_t last = (at + run * step) >> 16;  // the byte the run's last frame reads
        if (run && last < available && last < 0x10000) {
            uint64_t p = at;
            for (unsigned k = 0; k < run; ++k, p += step) put(f + k, pan, row[base[p >> 16]]);
            f += static_cast<unsigned>(run);
            position = static_cast<uint32_t>(p >> 16);
            fraction = static_cast<uint32_t>(p & 0xFFFF);
            if (f == frames) break;
        }
        // One frame with every check: the window, the image's end, and the sample's end.
        const uint32_t index = position & 0xFFFF;
        const uint8_t y = row[index < available ? base[index] : kSilentByte];
        fraction += step_fraction;
        position += step_whole + (fraction >> 16);
        fraction &= 0xFFFF;
        if (position >= end) {
            if (loop_length) {
                do position -= loop_length;
                while (position >= end);
            } else {
                silent = true;  // past the end of a one-shot sample: this frame is silent too
                break;
            }
        }
        put(f, pan, y);
        ++f;
    }
    for (; f < frames; ++f) {
        if (L == kRightOnly) {
            out[2 * f + 1] = static_cast<uint16_t>(out[2 * f + 1] + 128);
        } else if (L == kLeftOnly) {
            out[2 * f] = static_cast<uint16_t>(out[2 * f] + 128);
        } else if (L == kPair) {
            out[2 * f] = static_cast<uint16_t>(out[2 * f] + 128);
            out[2 * f + 1] = static_cast<uint16_t>(out[2 * f + 1] + 128);
        } else {
            out[f] = static_cast<uint16_t>(out[f] + 128);
        }
    }
    if (v.position != -1) {
        v.position = static_cast<int32_t>(position);
        v.fraction = static_cast<uint16_t>(fraction);
    }
}

// Adds a constant to each side of a run of stereo frames, both words of a frame in one 32-bit
// addition (the words never carry into each other: a sum of 32 voices stays below 8,192).
void add_to_frames(uint16_t* out, unsigned frames, uint16_t left, uint16_t right) {
    const uint32_t both = uint32_t{left} | uint32_t{right} << 16;
    for (size_t i = 0; i < 2 * size_t{frames}; i += 2) {
        uint32_t sum;
        std::memcpy(&sum, out + i, 4);
        sum += both;
        std::memcpy(out + i, &sum, 4);
    }
}

// A pseudo-stereo pair as the sequencer makes it: one sample at one step and volume, the main
// voice hard right and its duplicate hard left, at different positions.
bool same_sound(const Voice& a, const Voice& b) {
    return sounding(a) && sounding(b) && a.sample == b.sample && a.step == b.step && a.volume == b.volume &&
           a.sample_end == b.sample_end && a.loop == b.loop && a.loop_length == b.loop_length &&
           (a.pan & 15) == 15 && (b.pan & 15) == 0;
}

// Both voices of such a pair in one pass: each frame adds the main voice's byte to the right
// word and the duplicate's to the left one. Only stretches in which neither voice reaches the
// sample's end or leaves its bytes go this way; from the first frame that needs a check on,
// each voice is mixed on its own. The caller adds the constant 128 of the silent sides.
void mix_pair(Voice& a, Voice& b, uint16_t* out, unsigned frames) {
    const size_t image = module_image.size();
    const uint8_t* base = a.sample < image ? module_image.data() + a.sample : nullptr;
    const uint64_t available = base ? image - a.sample : 0;
    const uint8_t* row = volume_table[a.volume > 64 ? 64 : a.volume];
    const uint64_t step = a.step, limit = uint64_t{a.sample_end} << 16;
    uint64_t pa = uint64_t{static_cast<uint32_t>(a.position)} << 16 | a.fraction;
    uint64_t pb = uint64_t{static_cast<uint32_t>(b.position)} << 16 | b.fraction;
    uint64_t run = frames;
    if (step) {
        const uint64_t run_a = (limit - pa - 1) / step, run_b = (limit - pb - 1) / step;
        run = std::min<uint64_t>({run, run_a, run_b});
    }
    const uint64_t last = (std::max(pa, pb) + run * step) >> 16;
    unsigned f = 0;
    if (run && last < available && last < 0x10000) {
        if (a.volume == 0) {
            // Volume 0 maps every byte to the centre: the pair adds 128 to both words and only
            // the positions move.
            add_to_frames(out, static_cast<unsigned>(run), 128, 128);
            pa += run * step;
            pb += run * step;
            f = static_cast<unsigned>(run);
        } else if ((pa & 0xFFFF) == (pb & 0xFFFF)) {
            // The usual pair: the duplicate started a whole number of bytes from the main voice
            // and both move alike, so one position steps both through their own bytes.
            const uint8_t* const bytes_a = base + (pa >> 16);
            const uint8_t* const bytes_b = base + (pb >> 16);
            uint64_t p = pa & 0xFFFF;
            uint16_t* o = out;
            auto frame = [&] {
                const uint64_t k = p >> 16;
                p += step;
                return uint64_t{row[bytes_b[k]]} | uint64_t{row[bytes_a[k]]} << 16;
            };
            // Two frames to one 64-bit addition (no word carries into the next, as above).
            for (uint16_t* const stop = out + 4 * (run / 2); o != stop; o += 4) {
                const uint64_t first = frame();
                const uint64_t both = first | frame() << 32;
                uint64_t sum;
                std::memcpy(&sum, o, 8);
                sum += both;
                std::memcpy(o, &sum, 8);
            }
            if (run & 1) {
                uint32_t sum;
                std::memcpy(&sum, o, 4);
                sum += static_cast<uint32_t>(frame());
                std::memcpy(o, &sum, 4);
            }
            pa += run * step;
            pb += run * step;
            f = static_cast<unsigned>(run);
        } else {
            uint16_t* o = out;
            for (uint16_t* const stop = out + 2 * run; o != stop; o += 2, pa += step, pb += step) {
                const uint32_t pair = uint32_t{row[base[pb >> 16]]} | uint32_t{row[base[pa >> 16]]} << 16;
                uint32_t sum;
                std::memcpy(&sum, o, 4);
                sum += pair;
                std::memcpy(o, &sum, 4);
            }
            f = static_cast<unsigned>(run);
        }
        a.position = static_cast<int32_t>(pa >> 16);
        a.fraction = static_cast<uint16_t>(pa);
        b.position = static_cast<int32_t>(pb >> 16);
        b.fraction = static_cast<uint16_t>(pb);
    }
    if (f < frames) {
        mix_voice<kRightOnly>(a, out + 2 * f, frames - f);
        mix_voice<kLeftOnly>(b, out + 2 * f, frames - f);
    }
}

}  // namespace

void mix(unsigned at, unsigned frames) {
    const bool stereo = song.output_mode != 0;
    for (unsigned vi = 0; vi < song.voice_count; ++vi) wrap_into_loop(voices[vi]);
    uint16_t* out = mix_buffer + at * (stereo ? 2 : 1);
    // A voice that is silent throughout adds its centre, 128, to every word, and a voice panned
    // hard to one side adds 128 to every word of the other: those are summed and added in one
    // pass at the end.
    uint16_t left = 0, right = 0;
    std::memset(out, 0, frames * (stereo ? 4u : 2u));
    for (unsigned vi = 0; vi < song.voice_count; ++vi) {
        Voice& v = voices[vi];
        if (stereo && vi + 1 < song.voice_count && same_sound(v, voices[vi + 1])) {
            mix_pair(v, voices[vi + 1], out, frames);
            left = static_cast<uint16_t>(left + 128);
            right = static_cast<uint16_t>(right + 128);
            ++vi;
        } else if (!sounding(v)) {
            left = static_cast<uint16_t>(left + 128);
            right = static_cast<uint16_t>(right + 128);
        } else if (!stereo) {
            mix_voice<kMono>(v, out, frames);
        } else if ((v.pan & 15) == 15) {
            mix_voice<kRightOnly>(v, out, frames);
            left = static_cast<uint16_t>(left + 128);
        } else if ((v.pan & 15) == 0) {
            mix_voice<kLeftOnly>(v, out, frames);
            right = static_cast<uint16_t>(right + 128);
        } else {
            mix_voice<kPair>(v, out, frames);
        }
    }
    if (!stereo) {
        if (left)
            for (size_t i = 0; i < frames; ++i) out[i] = static_cast<uint16_t>(out[i] + left);
    } else if (left || right) {
        add_to_frames(out, frames, left, right);
    }
}

void convert_block(uint8_t* out) {
    for (unsigned i = 0; i < kMixWords; ++i) out[i] = output_table[mix_buffer[i] & 8191];
}

void render_block(uint8_t* out) {
    unsigned budget = song.output_mode != 0 ? 512 : 1024, at = 0;
    song_first_step();
    while (budget) {
        if (song.samples_to_tick == 0) tick_boundary();
        unsigned n = song.samples_to_tick < budget ? song.samples_to_tick : budget;
        if (n == 0) n = budget;  // a tick of no samples (a tempo past the mixing rate): go on
        mix(at, n);
        at += n;
        song.samples_to_tick -= n < song.samples_to_tick ? n : song.samples_to_tick;
        budget -= n;
    }
    convert_block(out);
}
