// How long the reader takes to find the built-in data of a program file in the stored issue's
// own layout, against opening our layout by its data directory.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "base/files.h"
#include "data/program_file.h"
#include "tools/qpmake/stored_layout.h"

namespace {

std::vector<uint8_t> sample(bool stored_layout) {
    std::vector<uint8_t> bytes;
    std::string error;
    read_whole_file(std::string(QP_BINARY_DIR) + "/issue/QP#67.EXE", bytes, error);
    if (stored_layout) {
        std::vector<uint8_t> out;
        write_stored_layout(bytes, 1, out, error);
        bytes.swap(out);
    }
    return bytes;
}

void BM_Open(benchmark::State& state, bool stored_layout) {
    const std::vector<uint8_t> bytes = sample(stored_layout);
    uint32_t image_size = 0;
    for (auto _ : state) {
        ProgramBytes f;
        if (const char* why = program_bytes_open(bytes.data(), bytes.size(), &f)) state.SkipWithError(why);
        image_size = f.mz.load_image_size;
        benchmark::DoNotOptimize(f.data.menu);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * image_size));
}

}  // namespace

BENCHMARK_CAPTURE(BM_Open, directory, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Open, stored_layout, true)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
