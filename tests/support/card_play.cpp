/*
 * Plays a module built in code on an emulated machine with the chosen card and collects the
 * samples the card put out. The measuring functions turn a sample index into milliseconds by
 * dividing by the first rendering's per_ms, so a comparison of two renderings means something only
 * when both have the same rate. mixer_bytes renders blocks directly, without a card's timing, and
 * like play it works on the program's global song state.
 */
#include "tests/support/card_play.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include "music/player.h"
#include "music/s3m.h"
#include "music/sb_mix.h"
#include "music/sequencer.h"
#include "pc/state.h"
#include "startup/memory.h"
#include "startup/state.h"
#include "tests/support/issue_fixture.h"
#include "tests/support/machine_fixture.h"

const SoundCard kCards[3] = {SoundCard::Sb1, SoundCard::Sb16, SoundCard::Gus};

const char* card_name(SoundCard c) {
    switch (c) {
        case SoundCard::Sb1: return "sb1";
        case SoundCard::Sb2: return "sb2";
        case SoundCard::SbPro: return "sbpro";
        case SoundCard::Sb16: return "sb16";
        case SoundCard::Gus: return "gus";
        default: return "none";
    }
}

Played play(SoundCard c, const S3mLayout& layout, unsigned ms, void (*each_ms)()) {
    Played p;
    TempDir dir;
    const auto module = build_s3m(layout);
    std::ofstream(dir.file("QP#67_1.S3M"), std::ios::binary)
        .write(reinterpret_cast<const char*>(module.data()), static_cast<std::streamsize>(module.size()));
    MachineOptions o;
    o.card = c;
    o.folder = dir.path;
    if (!start_player_machine(o, {})) {
        ADD_FAILURE() << "no machine";
        return p;
    }
    char* name = reinterpret_cast<char*>(data_area(16));
    std::strcpy(name, "QP#67_1.S3M");
    music_enabled = true;
    pc_sound_capture(true);
    start_module(name);
    EXPECT_TRUE(song.playing);
    std::vector<uint8_t> bytes;
    std::vector<int16_t> frames;
    pc_sound_take(bytes);  // the silence before, at the rates of the card's set-up
    pc_gus_take(frames);
    bytes.clear();
    frames.clear();
    for (unsigned t = 0; t < ms; ++t) {
        pc_advance(1000);
        if (each_ms) each_ms();
    }
    if (c == SoundCard::Gus) {
        pc_gus_take(frames);
        p.samples.assign(frames.begin(), frames.end());
        // Each frame holds two samples, hence the 2. The frame rate falls as more voices are
        // active: 14 voices give 617.4 / 14 = 44.1 frames, so 88.2 samples, a millisecond.
        p.per_ms = 2 * 617.4 / pc_gus_active_voices();
    } else {
        pc_sound_take(bytes);
        p.samples.assign(bytes.begin(), bytes.end());
        p.per_ms = 1000.0 / pc_sound_byte_period_us();
    }
    stop_music();
    music_enabled = false;
    return p;
}

double first_difference_ms(const Played& a, const Played& b) {
    const size_t n = std::min(a.samples.size(), b.samples.size());
    for (size_t i = 0; i < n; ++i)
        if (a.samples[i] != b.samples[i]) return i / a.per_ms;
    return n / a.per_ms;
}

// Walks back from the end of the shorter rendering and answers with the place just after the last
// difference. With per_ms 20 and the last difference at index 99, i is 100 and the result 5 ms.
double agree_from_ms(const Played& a, const Played& b) {
    const size_t n = std::min(a.samples.size(), b.samples.size());
    for (size_t i = n; i > 0; --i)
        if (a.samples[i - 1] != b.samples[i - 1]) return i / a.per_ms;
    return 0;
}

double first_sound_ms(const Played& a) {
    for (size_t i = 1; i < a.samples.size(); ++i)
        if (a.samples[i] != a.samples[0]) return i / a.per_ms;
    return a.samples.size() / a.per_ms;
}

double last_sound_ms(const Played& a) {
    for (size_t i = a.samples.size(); i > 1; --i)
        if (a.samples[i - 1] != a.samples[i - 2]) return (i - 1) / a.per_ms;
    return 0;
}

// Whole blocks are appended and the surplus cut off: 2000 bytes in mode 0 take two blocks of 1023,
// and the last 46 bytes go. A module that does not load gives an empty result.
std::vector<uint8_t> mixer_bytes(const std::vector<uint8_t>& module, size_t size) {
    const unsigned played = song.output_mode != 0 ? 1020 : 1023;
    std::vector<uint8_t> made;
    if (!load_module_bytes(module.data(), module.size())) return made;
    start_song();
    build_output_table();
    uint8_t block[1024];
    while (made.size() < size) {
        render_block(block);
        made.insert(made.end(), block, block + played);
    }
    made.resize(size);
    return made;
}
