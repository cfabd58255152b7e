// What `qpmake watch` costs an author for each change: the sample issue built again after one
// article changed, in the process that built it before (the builder's art, the converted PNGs
// and the compressed streams of what did not change are taken again), against a first build.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "base/files.h"
#include "tools/qpmake/memo.h"
#include "tools/qpmake/sources.h"

namespace {

// The sample issue's sources copied into a folder of the benchmark's own.
std::string copy_of_sample() {
    char folder[] = "/tmp/qp67-watch-bench-XXXXXX";
    if (!mkdtemp(folder)) return "";
    const std::string command = std::string("cp -r '") + QP_SOURCE_DIR + "/issue/.' '" + folder + "'";
    if (std::system(command.c_str()) != 0) return "";
    return folder;
}

void remove_folder(const std::string& dir) {
    if (!dir.empty()) std::system(("rm -rf '" + dir + "'").c_str());
}

void BM_FirstBuild(benchmark::State& state) {
    const std::string dir = copy_of_sample();
    memo_enable(false);
    for (auto _ : state) {
        std::vector<uint8_t> program;
        Diagnostics d;
        if (!build_issue(dir, program, d)) state.SkipWithError("the sample issue does not build");
        benchmark::DoNotOptimize(program.data());
    }
    remove_folder(dir);
}

void BM_OneArticleChanged(benchmark::State& state) {
    const std::string dir = copy_of_sample();
    memo_enable(true);
    std::vector<uint8_t> program;
    Diagnostics first;
    if (!build_issue(dir, program, first)) state.SkipWithError("the sample issue does not build");
    const std::string article = dir + "/articles/welcome.txt";
    std::vector<uint8_t> text;
    std::string error;
    if (!read_whole_file(article, text, error)) state.SkipWithError(error.c_str());
    unsigned round = 0;
    for (auto _ : state) {
        // The author's edit: one word of the article changed, saved, and the issue built again.
        state.PauseTiming();
        std::vector<uint8_t> edited = text;
        const std::string word = "edit" + std::to_string(++round % 10) + "\n";
        edited.insert(edited.begin(), word.begin(), word.end());
        write_file_replacing(article, edited.data(), edited.size(), error);
        state.ResumeTiming();
        Diagnostics d;
        if (!build_issue(dir, program, d)) state.SkipWithError("the changed issue does not build");
        benchmark::DoNotOptimize(program.data());
    }
    memo_enable(false);
    remove_folder(dir);
}

}  // namespace

BENCHMARK(BM_FirstBuild)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_OneArticleChanged)->Unit(benchmark::kMillisecond)->MinTime(2.0);

BENCHMARK_MAIN();
