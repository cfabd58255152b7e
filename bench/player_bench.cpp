// Rendering 60 seconds of a real module at 22,050 Hz through our player (mono and
// pseudo-stereo) beside libopenmpt rendering the same module at the same rate.
// Target: at least five times faster than libopenmpt.
#include <benchmark/benchmark.h>

#include <libopenmpt/libopenmpt.hpp>
#include <cstdio>
#include <map>
#include <sstream>

#include "music/s3m.h"
#include "music/sb_mix.h"
#include "music/sequencer.h"
#include "tests/support/corpus.h"

namespace {

// Filled once by load() and shared by both benchmarks, so both render the same bytes. Still empty
// after load() means that no corpus file held any data, and both benchmarks then skip.
std::vector<uint8_t> g_module;
std::string g_name;

void load() {
    if (!g_module.empty()) return;
    auto files = corpus_files("s3m", 100);
    size_t best = 0;
    for (auto& f : files) {
        // Keeps the largest file; of equal sizes the first stays, and an empty file is never
        // taken.
        if (f.data.size() > best) {
            best = f.data.size();
            g_module = f.data;
            g_name = f.name;
        }
    }
}

void BM_Ours(benchmark::State& state) {
    load();
    if (g_module.empty()) return state.SkipWithError("corpus not fetched");
    const uint8_t mode = static_cast<uint8_t>(state.range(0));
    uint8_t block[1024];
    for (auto _ : state) {
        // Loading and table building are timed too, as the module's construction is in the
        // libopenmpt loop.
        load_module_bytes(g_module.data(), g_module.size());
        song.output_mode = mode;
        song.mixing_rate = 22050;
        start_song();
        build_volume_tables();
        build_output_table();
        // One byte a sample: 1,323,000 bytes in mono, twice that in stereo. The loop rounds up to
        // whole blocks, so mono takes 1,292 of them, 8 bytes over.
        const size_t bytes = 60ull * 22050 * (mode ? 2 : 1);
        for (size_t done = 0; done < bytes; done += 1024) render_block(block);
        benchmark::DoNotOptimize(block[0]);
    }
}

void BM_Libopenmpt(benchmark::State& state) {
    load();
    if (g_module.empty()) return state.SkipWithError("corpus not fetched");
    const bool stereo = state.range(0) != 0;
    // Room for 1,024 frames of two channels: left in the first half, right in the second. Mono
    // uses the first half alone.
    std::vector<int16_t> buffer(2 * 1024);
    for (auto _ : state) {
        openmpt::module m(g_module);
        size_t frames = 0;
        while (frames < 60u * 22050) {
            const size_t n = stereo ? m.read(22050, 1024, buffer.data(), buffer.data() + 1024) : m.read(22050, 1024, buffer.data());
            // At the song's end read returns 0; without this test the loop would never finish.
            if (n == 0) break;
            frames += n;
        }
        benchmark::DoNotOptimize(buffer[0]);
    }
}

}  // namespace

BENCHMARK(BM_Ours)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond)->Name("ours/60s");
BENCHMARK(BM_Libopenmpt)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond)->Name("libopenmpt/60s");

int main(int argc, char** argv) {
    // Loading here gives the name to print and keeps the file reading out of the timings.
    load();
    std::printf("module: %s\n", g_name.c_str());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
