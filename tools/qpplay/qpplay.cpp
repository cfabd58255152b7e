// qpplay: plays an S3M module through the reader's own player.
//   qpplay FILE.s3m [--trace] [--seconds N] [--card sb1|sbpro|sb16|gus]
// --trace prints one line per row read: t=SECONDS order=O pattern=P row=R, t the song time of
// the row. The run ends after N seconds of song time (default: when the song first loops back).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "music/s3m.h"
#include "music/sb_mix.h"
#include "music/sequencer.h"
#include "tools/common/files.h"

namespace {

const char kUsage[] =
    "usage: qpplay FILE.s3m [--trace] [--seconds N] [--card sb1|sbpro|sb16|gus]\n"
    "  --trace        print a line per row read: t=SECONDS order=O pattern=P row=R\n"
    "  --seconds N    play N seconds of the song (default: until it loops, at most 20 minutes)\n"
    "  --card NAME    the card whose voice layout to use: sb1 plays mono, the others pseudo-stereo\n"
    "  --wav OUT.wav  render through the Sound Blaster mixer into a WAV file (8-bit, 22,050 Hz),\n"
    "                 as fast as it can and the same every time (default 60 seconds)\n";

double now = 0;
bool trace = false;
int last_order = -1;
double loop_time = -1;

void row_read(int order, unsigned pattern, unsigned row) {
    if (order < last_order && loop_time < 0) loop_time = now;
    last_order = order;
    if (trace) std::printf("t=%.3f order=%d pattern=%u row=%u\n", now, order, pattern, row);
}

}  // namespace

int main(int argc, char** argv) {
    std::string file, card = "sb16", wav;
    double seconds = -1;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (a == "--trace") {
            trace = true;
        } else if (a == "--seconds" && i + 1 < argc) {
            char* end = nullptr;
            seconds = std::strtod(argv[++i], &end);
            if (*end || seconds <= 0 || seconds > 86400) {
                std::fprintf(stderr, "qpplay: --seconds takes a number of seconds\n");
                return 1;
            }
        } else if (a == "--wav" && i + 1 < argc) {
            wav = argv[++i];
        } else if (a == "--card" && i + 1 < argc) {
            card = argv[++i];
            if (card != "sb1" && card != "sbpro" && card != "sb16" && card != "gus") {
                std::fprintf(stderr, "qpplay: --card takes sb1, sbpro, sb16 or gus\n");
                return 1;
            }
        } else if (!a.empty() && a[0] != '-' && file.empty()) {
            file = a;
        } else {
            std::fprintf(stderr, "qpplay: unknown argument %s (see --help)\n", a.c_str());
            return 1;
        }
    }
    if (file.empty()) {
        std::fputs(kUsage, stderr);
        return 1;
    }
    std::vector<uint8_t> bytes;
    std::string error;
    if (!read_whole_file(file, bytes, error, kMaxModuleSize)) {
        std::fprintf(stderr, "qpplay: %s\n", error.c_str());
        return 1;
    }
    if (bytes.size() < 0x60) {
        std::fprintf(stderr, "qpplay: %s: too short for an S3M module\n", file.c_str());
        return 1;
    }
    load_module_bytes(bytes.data(), bytes.size());
    song.output_mode = card == "sb1" ? 0 : 2;
    song.mixing_rate = 22050;
    on_row_read = row_read;
    start_song();
    if (!wav.empty()) {
        build_volume_tables();
        build_output_table();
        const double length = seconds > 0 ? seconds : 60;
        std::vector<uint8_t> pcm;
        uint8_t block[1024];
        while (pcm.size() < length * 22050 * (song.output_mode ? 2 : 1)) {
            render_block(block);
            pcm.insert(pcm.end(), block, block + 1024);
            now = static_cast<double>(pcm.size()) / (22050.0 * (song.output_mode ? 2 : 1));
        }
        const uint16_t channels = song.output_mode ? 2 : 1;
        std::vector<uint8_t> out(44);
        auto put32 = [&](size_t at, uint32_t v) { for (int k = 0; k < 4; ++k) out[at + k] = static_cast<uint8_t>(v >> (8 * k)); };
        auto put16 = [&](size_t at, uint16_t v) { out[at] = static_cast<uint8_t>(v); out[at + 1] = static_cast<uint8_t>(v >> 8); };
        std::memcpy(&out[0], "RIFF", 4);
        put32(4, static_cast<uint32_t>(36 + pcm.size()));
        std::memcpy(&out[8], "WAVEfmt ", 8);
        put32(16, 16);
        put16(20, 1);
        put16(22, channels);
        put32(24, 22050);
        put32(28, 22050u * channels);
        put16(32, channels);
        put16(34, 8);
        std::memcpy(&out[36], "data", 4);
        put32(40, static_cast<uint32_t>(pcm.size()));
        out.insert(out.end(), pcm.begin(), pcm.end());
        if (!write_file_replacing(wav, out.data(), out.size(), error)) {
            std::fprintf(stderr, "qpplay: %s\n", error.c_str());
            return 1;
        }
        return 0;
    }
    song_first_step();
    const double limit = seconds > 0 ? seconds : 1200;
    while (now <= limit) {
        tick_boundary();
        if (seconds <= 0 && loop_time >= 0) break;
        now += tick_seconds();
    }
    if (seconds <= 0) std::printf("song_length=%.3f\n", loop_time >= 0 ? loop_time : now);
    return 0;
}
