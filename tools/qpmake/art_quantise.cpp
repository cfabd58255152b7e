#include "tools/qpmake/art_quantise.h"

#include <cmath>

#include "tools/qpmake/art_canvas.h"

namespace art {
namespace {

using Chosen = std::vector<std::array<int, 3>>;  // 6-bit colours

// How often each 6-bit colour occurs in the image, its values first spread by a 4x4 ordered
// dither so that a smooth gradient shows as the steps between the DAC's levels it falls on.
std::vector<uint32_t> histogram(const Image& image) {
    static constexpr int kBayer[16] = {0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5};
    std::vector<uint32_t> count(1u << 18, 0);
    for (unsigned y = 0; y < image.h; ++y)
        for (unsigned x = 0; x < image.w; ++x) {
            const double d = (kBayer[(y & 3) * 4 + (x & 3)] + 0.5) / 16.0 - 0.5;
            const Colour& c = image.px[size_t{y} * image.w + x];
            auto q = [&](double v) { return static_cast<uint32_t>(std::clamp(std::lround(clamp01(v) * 63.0 + d), 0L, 63L)); };
            const uint32_t key = q(c.r) << 12 | q(c.g) << 6 | q(c.b);
            ++count[key];
        }

    return count;
}

// At most `entries` colours for the histogram by a median cut: the box of colours with the
// widest range along one axis is split at its median, weighted by the counts, until there
// are enough boxes; each box gives its weighted mean.
Chosen median_cut(const std::vector<uint32_t>& count, size_t entries) {
    // Median cut over the distinct 6-bit colours, weighted by their counts.
    struct Box {
        std::vector<uint32_t> colours;
        int range = 0, axis = 0;
    };
    auto measure = [](Box& b) {
        int lo[3] = {63, 63, 63}, hi[3] = {0, 0, 0};
        for (uint32_t k : b.colours)
            for (int a = 0; a < 3; ++a) {
                const int v = static_cast<int>(k >> (12 - 6 * a) & 63);
                lo[a] = std::min(lo[a], v);
                hi[a] = std::max(hi[a], v);
            }
        b.range = -1;
        for (int a = 0; a < 3; ++a)
            if (hi[a] - lo[a] > b.range) b.range = hi[a] - lo[a], b.axis = a;
    };
    std::vector<Box> boxes(1);
    for (uint32_t k = 0; k < count.size(); ++k)
        if (count[k]) boxes[0].colours.push_back(k);
    measure(boxes[0]);
    while (boxes.size() < entries) {
        size_t widest = 0;
        for (size_t i = 1; i < boxes.size(); ++i)
            if (boxes[i].range > boxes[widest].range) widest = i;
        Box& b = boxes[widest];
        if (b.range <= 0) break;
        const int shift = 12 - 6 * b.axis;
        std::sort(b.colours.begin(), b.colours.end(), [&](uint32_t p, uint32_t q) { return (p >> shift & 63) < (q >> shift & 63); });
        uint64_t total = 0, half = 0;
        for (uint32_t k : b.colours) total += count[k];
        size_t cut = 0;
        while (cut + 1 < b.colours.size() && (half += count[b.colours[cut]]) * 2 < total) ++cut;
        ++cut;
        // Never split inside one value of the axis.
        while (cut < b.colours.size() && (b.colours[cut] >> shift & 63) == (b.colours[cut - 1] >> shift & 63)) ++cut;
        if (cut == b.colours.size()) {
            cut = 1;
            while ((b.colours[cut] >> shift & 63) == (b.colours[0] >> shift & 63)) ++cut;
        }
        Box other;
        other.colours.assign(b.colours.begin() + static_cast<std::ptrdiff_t>(cut), b.colours.end());
        b.colours.resize(cut);
        measure(b);
        measure(other);
        boxes.push_back(std::move(other));
    }
    std::vector<std::array<int, 3>> chosen;
    for (size_t i = 0; i < boxes.size(); ++i) {
        double sum[3] = {0, 0, 0}, n = 0;
        for (uint32_t k : boxes[i].colours) {
            for (int a = 0; a < 3; ++a) sum[a] += static_cast<double>(k >> (12 - 6 * a) & 63) * count[k];
            n += count[k];
        }
        std::array<int, 3> c{};
        for (int a = 0; a < 3; ++a) c[a] = static_cast<int>(std::lround(sum[a] / n));
        chosen.push_back(c);
    }

    return chosen;
}

// The pixels as entries of `entries` (the palette index of each chosen colour).
Canvas diffuse(const Image& image, const Chosen& chosen, const std::vector<uint8_t>& entries) {
    // Each pixel takes the nearest chosen colour of its value plus the error its neighbours
    // left (Floyd-Steinberg), so that a gradient with fewer entries than steps still shades
    // smoothly instead of falling into bands.
    std::vector<int> nearest(1u << 18, -1);
    auto nearest_entry = [&](uint32_t key) {
        int& n = nearest[key];
        if (n < 0) {
            const int r = static_cast<int>(key >> 12), g = static_cast<int>(key >> 6 & 63), b = static_cast<int>(key & 63);
            int best = 1 << 30;
            for (size_t j = 0; j < chosen.size(); ++j) {
                const int dr = r - chosen[j][0], dg = g - chosen[j][1], db = b - chosen[j][2];
                const int e = 3 * dr * dr + 4 * dg * dg + 2 * db * db;
                if (e < best) best = e, n = static_cast<int>(j);
            }
        }
        return static_cast<size_t>(n);
    };
    Canvas canvas(image.w, image.h);
    std::vector<std::array<double, 3>> error(size_t{image.w + 2} * 2, {0, 0, 0});  // this row and the next, with a margin
    for (unsigned y = 0; y < image.h; ++y) {
        std::array<double, 3>* here = &error[(y & 1) * (image.w + 2) + 1];
        std::array<double, 3>* below = &error[((y + 1) & 1) * (image.w + 2) + 1];
        for (unsigned x = 0; x <= image.w + 1; ++x) below[static_cast<int>(x) - 1] = {0, 0, 0};
        for (unsigned x = 0; x < image.w; ++x) {
            const Colour& c = image.px[size_t{y} * image.w + x];
            const double want[3] = {clamp01(c.r) * 63 + here[x][0], clamp01(c.g) * 63 + here[x][1], clamp01(c.b) * 63 + here[x][2]};
            uint32_t key = 0;
            for (int a = 0; a < 3; ++a) key = key << 6 | static_cast<uint32_t>(std::clamp(std::lround(want[a]), 0L, 63L));
            const size_t j = nearest_entry(key);
            canvas.px[size_t{y} * image.w + x] = entries[j];
            for (int a = 0; a < 3; ++a) {
                const double e = std::clamp(want[a] - chosen[j][a], -8.0, 8.0);
                here[x + 1][a] += e * 7 / 16;
                below[static_cast<int>(x) - 1][a] += e * 3 / 16;
                below[x][a] += e * 5 / 16;
                below[x + 1][a] += e * 1 / 16;
            }
        }
    }
    return canvas;
}

}  // namespace

// The picture's palette and pixels from a true-colour image: the free entries (all but the
// fixed colours) get the colours a median cut finds, and error diffusion picks among them.
std::vector<uint8_t> to_pcx(const Image& image) {
    std::array<bool, 256> fixed{};
    for (uint8_t i : kFixed) fixed[i] = true;
    std::vector<uint8_t> free_entries;
    for (unsigned i = 0; i < 256; ++i)
        if (!fixed[i]) free_entries.push_back(static_cast<uint8_t>(i));
    const Chosen chosen = median_cut(histogram(image), free_entries.size());
    std::vector<uint8_t> palette = art_palette();
    for (size_t j = 0; j < chosen.size(); ++j)
        for (int a = 0; a < 3; ++a) palette[3 * free_entries[j] + a] = static_cast<uint8_t>(chosen[j][a]);
    return pcx(diffuse(image, chosen, free_entries), palette);
}

}  // namespace art
