#include "music/sb_mix.h"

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

void mix(unsigned at, unsigned frames) {
    const bool stereo = song.output_mode != 0;
    const unsigned words = stereo ? 2 : 1;
    for (unsigned vi = 0; vi < song.voice_count; ++vi) {
        Voice& v = voices[vi];
        uint16_t* out = mix_buffer + at * words;
        const bool first = vi == 0;
        auto put = [&](unsigned frame, uint16_t a, uint16_t b) {
            if (first) {
                out[frame * words] = a;
                if (stereo) out[frame * words + 1] = b;
            } else {
                out[frame * words] += a;
                if (stereo) out[frame * words + 1] += b;
            }
        };
        bool silent = v.position == -1 || (v.setting & 0x80);
        for (unsigned f = 0; f < frames; ++f) {
            if (silent || static_cast<uint32_t>(v.position) >= v.sample_end) {
                silent = true;  // a one-shot sample that has ended: silence, the position kept
                put(f, 128, 128);
                continue;
            }
            // The sample is read within a 64 KB window from its start, as the original mixer does.
            const uint8_t s = module_u8(v.sample + (static_cast<uint32_t>(v.position) & 0xFFFF));
            const uint8_t y = volume_table[v.volume > 64 ? 64 : v.volume][s];
            const uint32_t fraction = uint32_t{v.fraction} + (v.step & 0xFFFF);
            v.fraction = static_cast<uint16_t>(fraction);
            v.position += static_cast<int32_t>((v.step >> 16) + (fraction >> 16));
            while (static_cast<uint32_t>(v.position) >= v.sample_end && v.loop && v.loop_length) v.position -= static_cast<int32_t>(v.loop_length);
            if (static_cast<uint32_t>(v.position) >= v.sample_end) {
                // Past the end of a one-shot sample: this frame and the rest of the run are silent.
                silent = true;
                put(f, 128, 128);
                continue;
            }
            if (stereo) put(f, pan_table[v.pan & 15][y][0], pan_table[v.pan & 15][y][1]);
            else put(f, y, 0);
        }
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
