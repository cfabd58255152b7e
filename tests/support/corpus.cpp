/*
 * Supplies test inputs of two kinds: data computed from a seed with a xorshift generator, and
 * files read from a corpus folder. Generated data depends on the arguments alone, so a failing
 * test repeats exactly. The corpus side treats a missing folder as an empty list, which lets
 * callers skip.
 */
#include "tests/support/corpus.h"

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <strings.h>

namespace {
// One xorshift step. A zero state would stay zero for good, which is why the callers start from
// seed | 1; as a result seeds 2 and 3 give the same data.
uint32_t next(uint32_t& s) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
}

// The environment variable wins over the source folder set at build time; without either, the path
// is relative to the working directory.
std::string corpus_dir() {
    if (const char* d = std::getenv("QP_CORPUS_DIR")) return d;
#ifdef QP_SOURCE_DIR
    return std::string(QP_SOURCE_DIR) + "/.cache/corpus";
#else
    return ".cache/corpus";
#endif
}
}  // namespace

std::vector<uint8_t> random_bytes(size_t size, uint32_t seed) {
    std::vector<uint8_t> v(size);
    uint32_t s = seed | 1;
    for (auto& b : v) b = static_cast<uint8_t>(next(s) >> 24);
    return v;
}

std::vector<uint8_t> sample_text(size_t size, uint32_t seed) {
    static const char* const kWords[] = {
        "the", "magazine", "reader", "issue", "music", "picture", "article", "page", "menu",
        "of", "and", "a", "to", "in", "is", "with", "disk", "module", "screen", "colour",
        "Quillorpost", "sound", "card", "demo", "scene", "text", "file", "save", "button", "new"};
    std::vector<uint8_t> v;
    uint32_t s = seed | 1;
    size_t column = 0;
    while (v.size() < size) {
        const char* w = kWords[next(s) % std::size(kWords)];
        size_t n = std::char_traits<char>::length(w);
        // The extra 1 is the space before the word, so lines stay within 72 characters: at column
        // 66 "article" would need 74 and wraps, while "menu" needs 71 and fits.
        if (column + n + 1 > 72) {
            v.push_back('\r');
            v.push_back('\n');
            column = 0;
        } else if (column) {
            v.push_back(' ');
            ++column;
        }
        v.insert(v.end(), w, w + n);
        column += n;
    }
    // The last word may overshoot, so the text is cut to the exact size, even inside a word.
    v.resize(size);
    return v;
}

std::vector<uint8_t> sample_pixels(unsigned width, unsigned height, uint32_t seed) {
    std::vector<uint8_t> v(size_t{width} * height);
    uint32_t s = seed | 1;
    // Both sides must be nonzero, since the centre is taken modulo each.
    unsigned cx = next(s) % width, cy = next(s) % height;
    for (unsigned y = 0; y < height; ++y) {
        for (unsigned x = 0; x < width; ++x) {
            unsigned dx = x > cx ? x - cx : cx - x, dy = y > cy ? y - cy : cy - y;
            // Squared distance gives rings around the centre: 30 pixels away is 900 / 900 = band
            // 1, colour 17. The colours repeat after 64 bands.
            unsigned band = (dx * dx + dy * dy) / 900;
            uint8_t c = static_cast<uint8_t>(16 + band % 64);
            // Every third 80 by 60 tile along a row is painted in one flat colour from 200 to 207,
            // which gives long runs.
            if ((x / 80 + y / 60) % 3 == 0) c = static_cast<uint8_t>(200 + (y / 60) % 8);
            if (next(s) % 97 == 0) c = static_cast<uint8_t>(next(s));
            v[size_t{y} * width + x] = c;
        }
    }
    return v;
}

std::vector<CorpusFile> corpus_files(const std::string& kind, size_t limit) {
    std::vector<CorpusFile> files;
    const std::string dir = corpus_dir() + "/" + kind;
    DIR* d = opendir(dir.c_str());
    if (!d) return files;
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        // Compares the last four characters without regard to case, so `kind` has to be three
        // letters long.
        if (n.size() > 4 && strcasecmp(n.c_str() + n.size() - 4, ("." + kind).c_str()) == 0) names.push_back(n);
    }
    closedir(d);
    // The folder is read in no set order; sorting makes `limit` pick the same files each time.
    std::sort(names.begin(), names.end());
    for (const auto& n : names) {
        if (files.size() >= limit) break;
        std::ifstream in(dir + "/" + n, std::ios::binary);
        std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Files that are empty or can't be read are left out and don't count towards the limit.
        if (!data.empty()) files.push_back({n, std::move(data)});
    }
    return files;
}
