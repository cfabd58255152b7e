// How long the reader takes to find the built-in data of a program file in the stored issue's
// own layout, against opening our layout by its data directory.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/files.h"
#include "data/locate.h"
#include "tools/qpmake/stored_layout.h"

namespace {

struct File {
    std::vector<uint8_t> bytes;
    MzInfo mz{};
    uint64_t image_end() const { return mz.header_size + uint64_t{mz.load_image_size}; }
};

bool read(void* context, uint64_t offset, uint8_t* dst, unsigned n) {
    const auto& f = *static_cast<const File*>(context);
    const uint64_t at = f.image_end() + offset;
    if (at > f.bytes.size() || n > f.bytes.size() - at) return false;
    std::memcpy(dst, f.bytes.data() + at, n);
    return true;
}

File sample(bool stored_layout) {
    File f;
    std::string error;
    read_whole_file(std::string(QP_BINARY_DIR) + "/issue/QP#67.EXE", f.bytes, error);
    if (stored_layout) {
        std::vector<uint8_t> out;
        write_stored_layout(f.bytes, 1, out, error);
        f.bytes.swap(out);
    }
    mz_parse(f.bytes.data(), f.bytes.size(), f.bytes.size(), &f.mz);
    return f;
}

void BM_Open(benchmark::State& state, bool stored_layout) {
    const File f = sample(stored_layout);
    ArchiveProbe probe{f.bytes.size() - f.image_end(), read, const_cast<File*>(&f)};
    for (auto _ : state) {
        IssueData d;
        unsigned missing = 0;
        const char* why = issue_data_find(f.bytes.data() + f.mz.header_size, f.mz.load_image_size, probe, &d, &missing);
        if (why) state.SkipWithError(why);
        benchmark::DoNotOptimize(d.menu);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.mz.load_image_size));
}

}  // namespace

BENCHMARK_CAPTURE(BM_Open, directory, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Open, stored_layout, true)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
