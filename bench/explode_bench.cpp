// The decoder's throughput beside StormLib's on the same streams, and the encoder's output
// size beside StormLib's, on text, 8-bit pixels, real PCX pictures and real S3M modules.
//
//   build/default/bench/qp_bench            (the real files come from scripts/fetch-corpus.sh)
//
// Targets: our decoder at least twice StormLib's speed on every corpus; our encoder at least
// 5 % smaller than StormLib's SCompImplode on every corpus.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <algorithm>
#include <map>

#include "archive/explode.h"
#include "tests/support/corpus.h"
#include "tests/support/stormlib.h"
#include "tools/qpmake/implode.h"

namespace {

struct Corpus {
    std::string name;
    std::vector<std::vector<uint8_t>> files;  // originals
    std::vector<std::vector<uint8_t>> streams;  // our encoder's output
    size_t bytes = 0;
};

std::vector<Corpus>& corpora() {
    static std::vector<Corpus> all = [] {
        std::vector<Corpus> c(4);
        c[0].name = "text";
        for (uint32_t s = 1; s <= 8; ++s) c[0].files.push_back(sample_text(60000, s));
        c[1].name = "pixels";
        for (uint32_t s = 1; s <= 4; ++s) c[1].files.push_back(sample_pixels(640, 480, s));
        c[2].name = "pcx";
        for (auto& f : corpus_files("pcx", 30)) c[2].files.push_back(std::move(f.data));
        c[3].name = "s3m";
        for (auto& f : corpus_files("s3m", 12)) c[3].files.push_back(std::move(f.data));
        for (auto& k : c) {
            for (auto& f : k.files) {
                k.streams.push_back(implode_buffer(f.data(), f.size()));
                k.bytes += f.size();
            }
        }
        return c;
    }();
    return all;
}

// Our decoder through its callback interface: a read source handing out 2,048-byte reads and
// a sink that touches every block, as the reader's sinks do.
struct Source {
    const std::vector<uint8_t>* stream;
    size_t pos;
    uint64_t sum;
};
unsigned bench_read(uint8_t* buffer, unsigned count, void* p) {
    auto* s = static_cast<Source*>(p);
    size_t n = std::min<size_t>(count, s->stream->size() - s->pos);
    if (n) std::memcpy(buffer, s->stream->data() + s->pos, n);
    s->pos += n;
    return static_cast<unsigned>(n);
}
void bench_write(const uint8_t* block, uint16_t length, void* p) {
    auto* s = static_cast<Source*>(p);
    if (length) s->sum += block[0] + block[length - 1];
}

void BM_Explode(benchmark::State& state, size_t which) {
    Corpus& c = corpora()[which];
    if (c.files.empty()) {
        state.SkipWithError("corpus not fetched");
        return;
    }
    static ExplodeWork work;
    for (auto _ : state) {
        for (const auto& stream : c.streams) {
            Source s{&stream, 0, 0};
            explode(bench_read, bench_write, &work, &s);
            benchmark::DoNotOptimize(s.sum);
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.bytes));
}

void BM_StormExplode(benchmark::State& state, size_t which) {
    Corpus& c = corpora()[which];
    if (c.files.empty()) {
        state.SkipWithError("corpus not fetched");
        return;
    }
    std::vector<uint8_t> out;
    for (auto _ : state) {
        for (const auto& stream : c.streams) {
            storm_explode_stream(stream, out);
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.bytes));
}

void print_sizes() {
    std::printf("\n%-8s %12s %12s %12s %8s\n", "corpus", "input", "ours", "StormLib", "saving");
    for (auto& c : corpora()) {
        if (c.files.empty()) continue;
        size_t ours = 0, theirs = 0;
        for (size_t i = 0; i < c.files.size(); ++i) {
            ours += c.streams[i].size();
            theirs += storm_scomp_implode(c.files[i]).size();
        }
        std::printf("%-8s %12zu %12zu %12zu %7.1f%%\n", c.name.c_str(), c.bytes, ours, theirs,
                    100.0 * (1.0 - static_cast<double>(ours) / static_cast<double>(theirs)));
    }
}

// Collects the decoders' rates to print their ratio after the benchmark table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            auto it = run.counters.find("bytes_per_second");
            if (it != run.counters.end()) rates[run.benchmark_name()] = it->second.value;
        }
    }
    void print_ratios() const {
        std::printf("\n%-8s %14s %14s %8s\n", "corpus", "ours MB/s", "StormLib MB/s", "ratio");
        for (const auto& c : corpora()) {
            auto a = rates.find("explode/" + c.name), b = rates.find("storm_explode/" + c.name);
            if (a == rates.end() || b == rates.end() || b->second == 0) continue;
            std::printf("%-8s %14.1f %14.1f %7.2fx\n", c.name.c_str(), a->second / 1e6, b->second / 1e6,
                        a->second / b->second);
        }
    }
    std::map<std::string, double> rates;
};

}  // namespace

int main(int argc, char** argv) {
    for (size_t i = 0; i < corpora().size(); ++i) {
        benchmark::RegisterBenchmark(("explode/" + corpora()[i].name).c_str(), BM_Explode, i);
        benchmark::RegisterBenchmark(("storm_explode/" + corpora()[i].name).c_str(), BM_StormExplode, i);
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_ratios();
    print_sizes();
    benchmark::Shutdown();
    return 0;
}
