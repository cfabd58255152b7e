// What a sound device played against what the reader made: `qp_sound_gaps MADE.wav HEARD.raw`
// reads the reader's own WAV file (--audio-out) and the raw 16-bit stereo frames SDL's disk
// device wrote (SDL_AUDIODRIVER=disk), and prints how much silence was played where the reader
// had made sound (gaps: its queue ran dry) and how much of its sound was never played (dropped).
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

std::vector<uint32_t> frames_of(const char* path, size_t skip) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<uint32_t> frames;
    if (bytes.size() < skip) return frames;
    frames.resize((bytes.size() - skip) / 4);
    if (!frames.empty()) std::memcpy(frames.data(), bytes.data() + skip, frames.size() * 4);
    return frames;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: qp_sound_gaps MADE.wav HEARD.raw\n");
        return 2;
    }
    const std::vector<uint32_t> made = frames_of(argv[1], 44), heard = frames_of(argv[2], 0);
    // Where the heard sound starts, and where the same frames are in what was made.
    constexpr size_t kRun = 256;
    size_t h = 0;
    while (h < heard.size() && heard[h] == 0) ++h;
    size_t m = 0;
    bool found = false;
    for (; h + kRun <= heard.size() && m + kRun <= made.size(); ++m)
        if ((found = std::memcmp(&made[m], &heard[h], kRun * 4) == 0)) break;
    if (!found) {
        std::fprintf(stderr, "qp_sound_gaps: the sound heard is nowhere in the sound made\n");
        return 1;
    }
    const size_t heard_from = h;
    size_t gaps = 0, dropped = 0;
    while (h < heard.size() && m < made.size()) {
        if (heard[h] == made[m]) {
            ++h, ++m;
        } else if (heard[h] == 0) {
            ++gaps, ++h;  // silence played where there was sound
        } else {
            // Sound played from further on: find where, within a second.
            size_t at = m + 1;
            while (at < made.size() && at < m + 44100 && (h + kRun > heard.size() || std::memcmp(&made[at], &heard[h], kRun * 4) != 0)) ++at;
            if (at >= made.size() || at >= m + 44100) break;
            dropped += at - m;
            m = at;
        }
    }
    std::printf("%.1f ms of gaps, %.1f ms dropped, in %.1f s heard\n", gaps * 1000.0 / 44100, dropped * 1000.0 / 44100,
                (h - heard_from) / 44100.0);
    return 0;
}
