// What the host hears across a module switch: the card's output is placed at its own time,
// however long the machine ran without the host taking it (the player's start is a long busy
// wait), so the sound does not depend on when the host came, and a module's start is silent
// until its first note.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "play/audio.h"
#include "music/player.h"
#include "pc/machine.h"
#include "startup/memory.h"
#include "startup/state.h"
#include "tests/support/issue_fixture.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/s3m_builder.h"

namespace {

void run_ms(unsigned ms, bool pumped) {
    for (unsigned t = 0; t < ms; t += 10) {
        pc_advance(10000);
        if (pumped) audio_pump();
    }
}

// Plays module 1, stops, waits `idle_ms` (the host taking the output every 10 ms or not at
// all), starts module 2 and plays it; returns the WAV's samples and, in `stopped` and
// `restarted`, the output frames at which the music was stopped and start module returned.
std::vector<int16_t> switch_modules(SoundCard c, bool pumped_while_idle, size_t* stopped, size_t* restarted) {
    TempDir dir;
    S3mLayout layout;
    layout.sample_length = 4000;
    layout.loop_end = 4000;
    layout.patterns = {{{0, 0, note(4, 0), 1, 64}}};
    const auto module = build_s3m(layout);
    std::ofstream(dir.file("QP#67_1.S3M"), std::ios::binary)
        .write(reinterpret_cast<const char*>(module.data()), static_cast<std::streamsize>(module.size()));
    MachineOptions o;
    o.card = c;
    o.folder = dir.path;
    EXPECT_TRUE(start_player_machine(o, {}));
    char* name = reinterpret_cast<char*>(data_area(16));
    std::strcpy(name, "QP#67_1.S3M");
    std::string error;
    EXPECT_TRUE(audio_open(dir.file("out.wav"), false, "test", error)) << error;
    const uint64_t begin = pc_time_us();
    auto frame_now = [begin] { return static_cast<size_t>((pc_time_us() - begin) * 44100 / 1000000); };
    music_enabled = true;
    run_ms(100, true);
    start_module(name);
    run_ms(300, true);
    stop_music();
    *stopped = frame_now();
    run_ms(150, pumped_while_idle);
    start_module(name);  // a busy wait: the host takes nothing meanwhile
    *restarted = frame_now();
    run_ms(300, true);
    stop_music();
    music_enabled = false;
    audio_close();
    uint32_t rate = 0;
    return wav_frames(dir.file("out.wav"), &rate);
}

TEST(ModuleSwitch, TheCardsOutputIsHeardAtItsOwnTime) {
    for (SoundCard c : {SoundCard::Sb1, SoundCard::Sb16, SoundCard::Gus}) {
        SCOPED_TRACE(static_cast<int>(c));
        size_t stopped = 0, restarted = 0;
        const auto taken_often = switch_modules(c, true, &stopped, &restarted);
        const auto taken_late = switch_modules(c, false, &stopped, &restarted);
        ASSERT_GT(taken_often.size(), 2 * restarted);
        EXPECT_EQ(taken_often, taken_late) << "the same sound, whenever the host took it";
        // After the stop (and the output's 10 ms behind the machine, and the block the card
        // was playing), nothing sounds until the second module's first note; from then on the
        // note sounds throughout.
        const size_t quiet_from = 2 * (stopped + 441 + 2100);
        size_t first = quiet_from;
        while (first < taken_late.size() && taken_late[first] == 0) ++first;
        ASSERT_LT(first, taken_late.size());
        EXPECT_GE(first, 2 * (stopped + 150 * 441 / 10)) << "silence until the new module plays";
        EXPECT_LE(first, 2 * (restarted + 441 + 2100)) << "and the new module soon after it started";
        size_t sounding = 0;
        for (size_t i = first; i < first + 2 * 441 && i < taken_late.size(); ++i) sounding += taken_late[i] != 0;
        EXPECT_GT(sounding, 441u) << "the first sound after the switch is the note, not a click";
    }
}

}  // namespace
