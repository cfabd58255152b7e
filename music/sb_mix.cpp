#include "music/sb_mix.h"

#include <cstring>

#include "music/s3m.h"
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

// One voice over a run of frames, with everything it needs in locals: the sample's bytes (read
// within a 64 KB window from its start, as the original mixer does, and 0 past the image), the
// 16.16 position and step, the volume row. `First` stores instead of adding, so the buffer
// needs no clearing.
template <bool First, bool Stereo>
void mix_voice(Voice& v, uint16_t* out, unsigned frames) {
    const size_t image = module_image.size();
    const uint8_t* base = v.sample < image ? module_image.data() + v.sample : nullptr;
    const uint32_t available = base ? static_cast<uint32_t>(image - v.sample) : 0;
    const uint8_t* row = volume_table[v.volume > 64 ? 64 : v.volume];
    const uint16_t(*pan)[2] = pan_table[v.pan & 15];
    const uint32_t end = v.sample_end, loop_length = v.loop && v.loop_length ? v.loop_length : 0;
    const uint32_t step_whole = v.step >> 16, step_fraction = v.step & 0xFFFF;
    uint32_t position = static_cast<uint32_t>(v.position), fraction = v.fraction;
    bool silent = v.position == -1 || (v.setting & 0x80) || position >= end;
    unsigned f = 0;
    for (; f < frames && !silent; ++f) {
        const uint32_t index = position & 0xFFFF;
        const uint8_t y = row[index < available ? base[index] : 0];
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
        if (Stereo) {
            // The two words never carry into each other: a sum of 32 voices stays below 8,192.
            uint32_t pair, sum = 0;
            std::memcpy(&pair, pan[y], 4);
            if (!First) std::memcpy(&sum, out + 2 * f, 4);
            sum += pair;
            std::memcpy(out + 2 * f, &sum, 4);
        } else {
            out[f] = static_cast<uint16_t>((First ? 0 : out[f]) + y);
        }
    }
    for (; f < frames; ++f) {
        if (Stereo) {
            out[2 * f] = static_cast<uint16_t>((First ? 0 : out[2 * f]) + 128);
            out[2 * f + 1] = static_cast<uint16_t>((First ? 0 : out[2 * f + 1]) + 128);
        } else {
            out[f] = static_cast<uint16_t>((First ? 0 : out[f]) + 128);
        }
    }
    if (v.position != -1) {
        v.position = static_cast<int32_t>(position);
        v.fraction = static_cast<uint16_t>(fraction);
    }
}

}  // namespace

void mix(unsigned at, unsigned frames) {
    const bool stereo = song.output_mode != 0;
    uint16_t* out = mix_buffer + at * (stereo ? 2 : 1);
    for (unsigned vi = 0; vi < song.voice_count; ++vi) {
        Voice& v = voices[vi];
        if (vi == 0) stereo ? mix_voice<true, true>(v, out, frames) : mix_voice<true, false>(v, out, frames);
        else stereo ? mix_voice<false, true>(v, out, frames) : mix_voice<false, false>(v, out, frames);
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
