// The Sound Blaster mixer's tables and its mixing of voices.
#include <gtest/gtest.h>

#include "music/s3m.h"
#include "music/sb_mix.h"
#include "music/sequencer.h"
#include "tests/support/s3m_builder.h"

namespace {

TEST(Mix, VolumeAndPanTables) {
    build_volume_tables();
    for (int s = 0; s < 256; ++s) {
        EXPECT_EQ(volume_table[0][s], 128);
        EXPECT_EQ(volume_table[64][s], s);
    }
    EXPECT_EQ(volume_table[32][0], 64);
    // Pan 0: everything in the first byte; pan 15: in the second.
    EXPECT_EQ(pan_table[0][255][0], ((255 * 64) >> 6) + 128 - 128);
    EXPECT_EQ(pan_table[0][255][1], 128);
    EXPECT_EQ(pan_table[15][255][0], 128);
    EXPECT_EQ(pan_table[15][0][1], 0);
    EXPECT_EQ(pan_table[7][200][0], ((200 * 36) >> 6) + 128 - 72);  // g(8) = 36
    EXPECT_EQ(pan_table[7][200][1], ((200 * 32) >> 6) + 128 - 64);  // g(7) = 32
}

TEST(Mix, OutputTableEndsCentreAndSilence) {
    song.output_mode = 0;
    song.voice_count = 4;
    song.master_volume = 0x30;
    song.global_volume = 64;
    for (auto& v : voices) v.setting = 0;
    build_output_table();
    // A = 48 * 64 >> 6 = 48, then * K(4) = 10 >> 4 = 30; W = 4 * 4096 / 30 = 546.
    const int w = 4 * 4096 / 30, lo = (4 * 256 - w) >> 1;
    EXPECT_EQ(output_table[lo - 1], 0);
    EXPECT_EQ(output_table[lo + w], 255);
    EXPECT_EQ(output_table[4 * 128], ((4 * 128 - lo) * 256) / w);  // all voices silent: the centre
    EXPECT_NEAR(output_table[4 * 128], 128, 1);
    song.global_volume = 0;
    build_output_table();
    for (uint8_t e : output_table) ASSERT_EQ(e, 128);
}

// A voice reads its sample through the volume table; a one-shot sample ends in silence with its
// position kept; a loop wraps even after a step of several loop lengths.
TEST(Mix, VoicesAdvanceWrapAndEnd) {
    S3mLayout s;
    s.sample_length = 64;
    auto module = build_s3m(s);
    ASSERT_TRUE(load_module_bytes(module.data(), module.size()));
    build_volume_tables();
    song.output_mode = 0;
    song.voice_count = 1;
    Voice& v = voices[0];
    v = Voice{};
    v.sample = sample_offset(instrument_header(1));
    v.sample_end = 64;
    v.position = 60;
    v.volume = 64;
    v.step = 1u << 16;
    mix(0, 8);
    for (unsigned f = 0; f < 3; ++f) EXPECT_EQ(mix_buffer[f], module_image[v.sample + 60 + f]) << f;
    for (unsigned f = 3; f < 8; ++f) EXPECT_EQ(mix_buffer[f], 128) << f;  // ended: silence
    EXPECT_EQ(v.position, 64);

    v.position = 10;
    v.loop = 1;
    v.loop_length = 16;
    v.step = 100u << 16;  // far past the end in one step
    mix(0, 1);
    EXPECT_LT(static_cast<uint32_t>(v.position), 64u);
    EXPECT_GE(v.position, 48);

    // Set past the end (a sample offset beyond a looped sample): it plays on in its loop.
    v.position = 64 + 3 * 16 + 5;
    v.step = 1u << 16;
    mix(0, 4);
    for (unsigned f = 0; f < 4; ++f) EXPECT_EQ(mix_buffer[f], module_image[v.sample + 48 + 5 + f]) << f;
    EXPECT_EQ(v.position, 48 + 9);
}

// A module cut short inside a sample: what lies past the image is silence, on either side and
// at any volume, not the lowest byte (which would give full-scale DC on the card).
TEST(Mix, PastTheImageIsSilence) {
    S3mLayout s;
    s.sample_length = 64;
    auto module = build_s3m(s);
    ASSERT_TRUE(load_module_bytes(module.data(), module.size()));
    build_volume_tables();
    const uint32_t sample = sample_offset(instrument_header(1));
    module_image.resize(sample + 8);  // the file ends 8 bytes into the sample
    for (uint8_t mode : {0, 2}) {
        for (uint8_t volume : {64, 20}) {
            SCOPED_TRACE(testing::Message() << "mode " << int(mode) << " volume " << int(volume));
            song.output_mode = mode;
            song.voice_count = 1;
            Voice& v = voices[0];
            v = Voice{};
            v.sample = sample;
            v.sample_end = 64;
            v.position = 0;
            v.volume = volume;
            v.pan = 15;
            v.step = 1u << 16;
            mix(0, 40);
            const unsigned width = mode ? 2 : 1;
            for (unsigned f = 0; f < 8; ++f)
                EXPECT_EQ(mix_buffer[width * f + width - 1], volume_table[volume][module_image[sample + f]]) << f;
            for (unsigned f = 8; f < 40; ++f) ASSERT_EQ(mix_buffer[width * f + width - 1], 128) << f;
        }
    }
    module_image.clear();
}

// Mono at 22,050 Hz and tempo 125: 441 frames a tick.
TEST(Mix, SamplesPerTick) {
    S3mLayout s;
    auto module = build_s3m(s);
    ASSERT_TRUE(load_module_bytes(module.data(), module.size()));
    song.mixing_rate = 22050;
    start_song();
    EXPECT_EQ(song.samples_per_tick, 441u);
}

}  // namespace

namespace {

// A real module rendered through the mixer: the right length, and sound in every second.
TEST(Mix, RenderingAModuleGivesSoundThroughout) {
    std::vector<uint8_t> module = build_s3m([] {
        S3mLayout s;
        s.sample_length = 4000;
        s.loop_begin = 0;
        s.loop_end = 4000;
        s.patterns = {{{0, 0, note(4, 0), 1, 48}, {0, 1, note(4, 7), 1, 48}, {32, 0, note(3, 5), 1, 48}}};
        return s;
    }());
    for (uint8_t mode : {0, 2}) {
        SCOPED_TRACE(int(mode));
        ASSERT_TRUE(load_module_bytes(module.data(), module.size()));
        song.output_mode = mode;
        song.mixing_rate = 22050;
        start_song();
        build_volume_tables();
        build_output_table();
        const unsigned bytes_per_second = 22050 * (mode ? 2 : 1);
        std::vector<uint8_t> pcm;
        uint8_t block[1024];
        while (pcm.size() < 10 * bytes_per_second) {
            render_block(block);
            pcm.insert(pcm.end(), block, block + 1024);
        }
        for (unsigned second = 0; second < 10; ++second) {
            double energy = 0;
            for (unsigned i = 0; i < bytes_per_second; ++i) {
                const double d = pcm[second * bytes_per_second + i] - 128.0;
                energy += d * d;
            }
            EXPECT_GT(energy / bytes_per_second, 4.0) << second;  // a looped note sounds all the time
        }
    }
}

}  // namespace

namespace {

// The mixer's per-frame rule, written plainly: a looped sample found at or past its end first
// steps back by loop lengths; then read the byte at the position (within a 64 KB window from the
// sample's start, silence (80h) past the image) through the volume row and the pan table, step, and at the
// sample's end loop back or fall silent (that frame too).
void reference_mix(std::vector<Voice>& vs, bool stereo, unsigned frames, std::vector<uint16_t>& out) {
    out.assign(frames * (stereo ? 2 : 1), 0);
    for (Voice& v : vs) {
        if (v.position != -1 && v.loop && v.loop_length)
            while (static_cast<uint32_t>(v.position) >= v.sample_end) v.position -= static_cast<int32_t>(v.loop_length);
        bool silent = v.position == -1 || (v.setting & 0x80) || static_cast<uint32_t>(v.position) >= v.sample_end;
        uint32_t position = static_cast<uint32_t>(v.position), fraction = v.fraction;
        for (unsigned f = 0; f < frames; ++f) {
            uint8_t y = 128;
            if (!silent) {
                const uint32_t index = position & 0xFFFF;
                const size_t at = size_t{v.sample} + index;
                y = volume_table[v.volume][at < module_image.size() && v.sample < module_image.size() ? module_image[at] : 0x80];
                fraction += v.step & 0xFFFF;
                position += (v.step >> 16) + (fraction >> 16);
                fraction &= 0xFFFF;
                if (position >= v.sample_end) {
                    if (v.loop && v.loop_length) {
                        while (position >= v.sample_end) position -= v.loop_length;
                    } else {
                        silent = true;
                        y = 128;
                    }
                }
            }
            if (stereo) {
                out[2 * f] = static_cast<uint16_t>(out[2 * f] + pan_table[v.pan][y][0]);
                out[2 * f + 1] = static_cast<uint16_t>(out[2 * f + 1] + pan_table[v.pan][y][1]);
            } else {
                out[f] = static_cast<uint16_t>(out[f] + y);
            }
        }
        if (v.position != -1) {
            v.position = static_cast<int32_t>(position);
            v.fraction = static_cast<uint16_t>(fraction);
        }
    }
}

// The mixer takes shortcuts (unchecked stretches, one-sided writes, pseudo-stereo pairs in one
// pass, silent voices summed);
// on random voices near every edge it gives exactly what the plain rule gives, and leaves the
// voices where the plain rule leaves them.
TEST(Mix, ShortcutsGiveWhatThePlainRuleGives) {
    std::vector<uint8_t> module(200000);
    uint32_t seed = 67;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
    for (auto& b : module) b = static_cast<uint8_t>(next());
    module_image = module;
    build_volume_tables();
    for (int round = 0; round < 2000; ++round) {
        SCOPED_TRACE(round);
        const bool stereo = round % 2;
        const unsigned count = 1 + next() % 12, frames = 1 + next() % 512;
        std::vector<Voice> vs(count);
        for (Voice& v : vs) {
            v = Voice{};
            // Samples near the image's end, longer than 64 KB, short loops, big and tiny steps.
            v.sample = next() % 4 == 0 ? static_cast<uint32_t>(module.size() - next() % 3000) : next() % 150000;
            v.sample_end = next() % 3 == 0 ? 1 + next() % 64 : 1 + next() % 90000;
            v.loop = next() % 2;
            v.loop_length = v.loop ? 1 + next() % v.sample_end : 0;
            v.position = next() % 8 == 0 ? -1 : static_cast<int32_t>(next() % (v.sample_end + 8));
            v.fraction = static_cast<uint16_t>(next());
            v.step = next() % 4 == 0 ? next() % (8u << 16) : next() % 0x30000;
            if (next() % 3 == 0) {  // whole steps from a whole position land exactly on the end
                v.fraction = 0;
                v.step = (1 + next() % 3) << 16;
            }
            if (next() % 4 == 0 && v.sample_end < module.size()) {  // the sample ends with the image
                v.sample = static_cast<uint32_t>(module.size() - v.sample_end + next() % 2);
            }
            v.volume = static_cast<uint8_t>(next() % 65);
            const unsigned pans[] = {0, 15, 7, 3};
            v.pan = static_cast<uint8_t>(pans[next() % 4]);
            v.setting = next() % 10 == 0 ? 0x80 : 0;
        }
        // Pseudo-stereo pairs: a main voice hard right and its duplicate hard left on the same
        // sound at another position, as the sequencer makes them: most often a whole number of
        // bytes away, sometimes at another fraction too.
        for (unsigned i = 0; stereo && i + 1 < count; i += 2) {
            if (next() % 2) continue;
            vs[i].pan = 15;
            vs[i + 1] = vs[i];
            vs[i + 1].pan = 0;
            vs[i + 1].position = static_cast<int32_t>(next() % (vs[i].sample_end + 2));
            if (next() % 3 == 0) vs[i + 1].fraction = static_cast<uint16_t>(next());
        }
        std::vector<Voice> expected_voices = vs;
        std::vector<uint16_t> expected;
        reference_mix(expected_voices, stereo, frames, expected);
        song.output_mode = stereo ? 2 : 0;
        song.voice_count = static_cast<uint8_t>(count);
        for (unsigned i = 0; i < count; ++i) voices[i] = vs[i];
        mix(0, frames);
        for (size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(mix_buffer[i], expected[i]) << "word " << i;
        for (unsigned i = 0; i < count; ++i) {
            ASSERT_EQ(voices[i].position, expected_voices[i].position) << "voice " << i;
            ASSERT_EQ(voices[i].fraction, expected_voices[i].fraction) << "voice " << i;
        }
    }
    module_image.clear();
}

}  // namespace
