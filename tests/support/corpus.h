// Test and benchmark inputs: generated data and real files fetched from Debian packages by
// scripts/fetch-corpus.sh into .cache/corpus (never committed). Real files are optional: a test
// that needs them reports itself skipped when they were not fetched.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct CorpusFile {
    std::string name;
    std::vector<uint8_t> data;
};

// Pseudo-random bytes from a seed.
std::vector<uint8_t> random_bytes(size_t size, uint32_t seed);
// English-like text with CR LF line ends.
std::vector<uint8_t> sample_text(size_t size, uint32_t seed);
// 8-bit pixels of a smooth picture with flat areas, as a paint program makes them.
std::vector<uint8_t> sample_pixels(unsigned width, unsigned height, uint32_t seed);

// Real files of the given kind ("pcx" or "s3m") from the fetched corpus, at most `limit`.
std::vector<CorpusFile> corpus_files(const std::string& kind, size_t limit = 1000);
