// The CPU cost of one second of music through each card's whole path, and the host's
// resampling to 44.1 kHz stereo: on a Sound Blaster the machine's DSP and DMA and the player's
// end-of-block interrupts and mixing; on a Gravis UltraSound the player's timer interrupts and
// voice updates and the machine's GF1 synthesiser. Beside libopenmpt rendering the same module at 44.1 kHz stereo. The
// `realtime` counter is the fraction of one core that playing in real time takes.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include <libopenmpt/libopenmpt.hpp>

#include "play/audio.h"
#include "play/player_machine.h"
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
    static constexpr SoundCard kCards[3] = {SoundCard::Sb1, SoundCard::Sb16, SoundCard::Gus};
    o.card = kCards[state.range(0)];
    o.folder = "/nonexistent-qp67-bench";
    if (!player_machine_start(o)) return state.SkipWithError("the machine did not start");
    player_initialise();
    load_module_bytes(g_module.data(), g_module.size());
    player_start();
    pc_sound_capture(true);
    if (!song.playing) return state.SkipWithError("the player did not start");
    Resampler resampler;
    size_t bytes = 0, loud = 0;
    std::vector<uint8_t> taken;
    std::vector<int16_t> made, frames;
    for (auto _ : state) {
        for (int ms = 0; ms < 1000; ms += 10) {
            pc_advance(10000);
            if (o.card == SoundCard::Gus) {
                made.clear();
                pc_gus_take(made);
                resampler.rate_num = 617400;
                resampler.rate_den = pc_gus_active_voices();
                resampler_add_frames(resampler, made);
                bytes += made.size();
                for (int16_t s : made) loud += s != 0;
            } else {
                taken.clear();
                const bool stereo = pc_sound_take(taken);
                resampler.rate_num = 1000000;
                resampler.rate_den = uint64_t{pc_sound_byte_period_us()} * (stereo ? 2 : 1);
                resampler_add_bytes(resampler, taken, stereo);
                bytes += taken.size();
                for (uint8_t b : taken) loud += b != 0x80;
            }
            frames.clear();
            resample(resampler, kAudioRate / 100, frames);
        }
        benchmark::DoNotOptimize(frames.data());
    }
    state.counters["realtime"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // Share of the card's output that is not silence: the music was really played.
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

// The --wav path as qpplay runs it, for 600 seconds of the song through the emulated Sound
// Blaster 16: the machine's DSP and DMA, the player's interrupts and mixing, the host's
// resampler to 44.1 kHz stereo and the WAV writer, into a file in /tmp.
void BM_WavPath600s(benchmark::State& state) {
    load();
    if (g_module.empty()) return state.SkipWithError("corpus not fetched");
    const std::string path = "/tmp/qp67-bench-" + std::to_string(getpid()) + ".wav";
    for (auto _ : state) {
        MachineOptions o;
        o.console_to_stdout = false;
        o.card = SoundCard::Sb16;
        o.folder = "/nonexistent-qp67-bench";
        if (!player_machine_start(o)) return state.SkipWithError("the machine did not start");
        player_initialise();
        load_module_bytes(g_module.data(), g_module.size());
        player_start();
        std::string error;
        if (!audio_open(path, false, "bench", error)) return state.SkipWithError(error.c_str());
        const uint64_t start = pc_time_us();
        while (pc_time_us() - start < 600000000) {
            pc_advance(10000);
            audio_pump();
        }
        player_stop();
        player_shut_down();
        audio_close();
        pc_shutdown();
    }
    std::remove(path.c_str());
}

// libopenmpt rendering the same 600 seconds at 44.1 kHz stereo, 16-bit, into memory.
void BM_Libopenmpt600s(benchmark::State& state) {
    load();
    if (g_module.empty()) return state.SkipWithError("corpus not fetched");
    std::vector<int16_t> buffer(2 * 4096);
    for (auto _ : state) {
        openmpt::module m(g_module);
        m.set_repeat_count(-1);
        size_t frames = 0;
        while (frames < 600 * 44100) frames += m.read_interleaved_stereo(44100, 4096, buffer.data());
        benchmark::DoNotOptimize(buffer[0]);
    }
}

}  // namespace

BENCHMARK(BM_Card)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Name("card/sb1,sb16,gus/1s");
BENCHMARK(BM_LibopenmptSecond)->Unit(benchmark::kMillisecond)->Name("libopenmpt/44k-stereo/1s");
BENCHMARK(BM_WavPath600s)->Unit(benchmark::kMillisecond)->Name("wav-path/sb16/600s");
BENCHMARK(BM_Libopenmpt600s)->Unit(benchmark::kMillisecond)->Name("libopenmpt/44k-stereo/600s");
BENCHMARK_MAIN();
