// The CPU cost of one second of music through the whole Sound Blaster path: the machine's
// DSP and DMA, the player's end-of-block interrupts and mixing, and the host's resampling to
// 44.1 kHz stereo; beside libopenmpt rendering the same module at 44.1 kHz stereo. The
// `realtime` counter is the fraction of one core that playing in real time takes.
#include <benchmark/benchmark.h>

#include <libopenmpt/libopenmpt.hpp>

#include "host/audio.h"
#include "music/player.h"
#include "music/s3m.h"
#include "music/sequencer.h"
#include "pc/loader.h"
#include "pc/machine.h"
#include "startup/memory.h"
#include "tests/support/corpus.h"

namespace {

std::vector<uint8_t> g_module;

void load() {
    if (!g_module.empty()) return;
    size_t best = 0;
    for (auto& f : corpus_files("s3m", 100)) {
        if (f.data.size() > best) best = f.data.size(), g_module = f.data;
    }
}

void BM_Card(benchmark::State& state) {
    load();
    if (g_module.empty()) return state.SkipWithError("corpus not fetched");
    MachineOptions o;
    o.console_to_stdout = false;
    o.card = state.range(0) ? SoundCard::Sb16 : SoundCard::Sb1;
    o.folder = "/nonexistent-qp67-bench";
    pc_init(o);
    const uint8_t program[16] = {0xCD, 0x20};
    pc_load_program(program, sizeof program, "", {});
    data_areas_reset(0x2000);
    player_areas_init();
    player_initialise();
    load_module_bytes(g_module.data(), g_module.size());
    player_start();
    pc_sound_capture(true);
    if (!song.playing) return state.SkipWithError("the player did not start");
    Resampler resampler;
    size_t bytes = 0, loud = 0;
    std::vector<uint8_t> taken;
    std::vector<int16_t> frames;
    for (auto _ : state) {
        for (int ms = 0; ms < 1000; ms += 10) {
            pc_advance(10000);
            taken.clear();
            resampler.stereo = pc_sound_take(taken);
            resampler.byte_period_us = pc_sound_byte_period_us();
            resampler.pending.insert(resampler.pending.end(), taken.begin(), taken.end());
            bytes += taken.size();
            for (uint8_t b : taken) loud += b != 0x80;
            frames.clear();
            resample(resampler, kAudioRate / 100, frames);
        }
        benchmark::DoNotOptimize(frames.data());
    }
    state.counters["realtime"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // Share of the card's bytes that are not silence: the music was really mixed.
    state.counters["sounding"] = bytes ? static_cast<double>(loud) / static_cast<double>(bytes) : 0.0;
    player_stop();
    player_shut_down();
    pc_shutdown();
}

void BM_LibopenmptSecond(benchmark::State& state) {
    load();
    if (g_module.empty()) return state.SkipWithError("corpus not fetched");
    openmpt::module m(g_module);
    m.set_repeat_count(-1);
    std::vector<int16_t> buffer(2 * 1024);
    for (auto _ : state) {
        size_t frames = 0;
        while (frames < 44100) frames += m.read_interleaved_stereo(44100, 1024, buffer.data());
        benchmark::DoNotOptimize(buffer[0]);
    }
    state.counters["realtime"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(BM_Card)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Name("card/sb1,sb16/1s");
BENCHMARK(BM_LibopenmptSecond)->Unit(benchmark::kMillisecond)->Name("libopenmpt/44k-stereo/1s");
BENCHMARK_MAIN();
