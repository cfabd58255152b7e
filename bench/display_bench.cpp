// The screen's costs: showing a 640x480 picture from the archive (extraction, decoding and
// palette), drawing a full page of text with two cels, a page naming ten times a cel whose
// stream decodes to 2 MB more than its pixels, full and top restores of the backing store;
// beside them the time Pillow takes to decode the same PCX file from memory.
//
// Target: the whole show-picture path faster than Pillow's decode alone.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

#include "archive/tables.h"
#include "archive/xms_store.h"
#include "display/backing_store.h"
#include "display/draw.h"
#include "display/screen.h"
#include "pictures/pcx.h"
#include "startup/memory.h"
#include "startup/state.h"
#include "tests/support/corpus.h"
#include "tests/support/machine_fixture.h"

namespace {

std::vector<uint8_t> g_picture;  // the PCX file both decoders read

struct Setup {
    TempDir dir;
    uint8_t* page = nullptr;
    Setup() {
        IssueSources s;
        std::vector<uint8_t> palette(768);
        for (unsigned i = 0; i < 768; ++i) palette[i] = static_cast<uint8_t>(i * 5);
        g_picture = make_pcx(640, 480, sample_pixels(640, 480, 11), palette);
        s.items.push_back({25, 2, g_picture});
        s.background = g_picture;
        s.font.resize(4096);
        for (unsigned i = 0; i < 4096; ++i) s.font[i] = static_cast<uint8_t>(i * 37 >> 3);
        s.cels.push_back({"UJ", make_cel(96, 64, sample_pixels(96, 64, 1))});
        s.cels.push_back({"MUSIC", make_cel(64, 48, sample_pixels(64, 48, 2))});
        auto huge = make_cel(32, 32, sample_pixels(32, 32, 3));
        huge.resize(huge.size() + (2u << 20), 0x44);  // bytes behind the cel's last pixel
        s.cels.push_back({"HUGE", huge});
        std::string error;
        if (!start_machine_with_issue(dir, s, MachineOptions{}, error)) std::fprintf(stderr, "%s\n", error.c_str());
        chipset_index = 1;
        mode_number = 0x4F02;
        set_graphics_mode();
        backing_store_build();
        // A page: 20 lines of 78 characters, two of them with a cel.
        std::string text;
        for (int line = 0; line < 20; ++line) {
            if (line == 2) text += "\xFDUJ.CEL";
            if (line == 10) text += "      \xFDMUSIC.CEL";
            for (int i = 0; i < 78; ++i) text += static_cast<char>('A' + (line * 7 + i) % 26);
            text += "\r\n";
        }
        page = data_area(static_cast<uint32_t>(text.size() + 1));
        std::memcpy(page, text.c_str(), text.size() + 1);
        std::string bloated;
        for (int line = 0; line < 10; ++line) bloated += "\xFDHUGE.CEL line\r\n";
        bloated_page = data_area(static_cast<uint32_t>(bloated.size() + 1));
        std::memcpy(bloated_page, bloated.c_str(), bloated.size() + 1);
    }
    uint8_t* bloated_page = nullptr;
};

Setup& setup() {
    static Setup s;
    return s;
}

void BM_ShowPicture(benchmark::State& state) {
    setup();
    for (auto _ : state) show_picture(item_offset(issue, 25));
}

void BM_TextPageWithTwoCels(benchmark::State& state) {
    Setup& s = setup();
    for (auto _ : state) draw_text_block(s.page, 10, 100);
}

void BM_TextPageWithTenBloatedCels(benchmark::State& state) {
    Setup& s = setup();
    for (auto _ : state) draw_text_block(s.bloated_page, 10, 100);
}

void BM_FullRestore(benchmark::State& state) {
    setup();
    for (auto _ : state) backing_store_restore_full();
}

void BM_TopRestore(benchmark::State& state) {
    setup();
    for (auto _ : state) backing_store_restore_top();
}

BENCHMARK(BM_ShowPicture)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TextPageWithTwoCels)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TextPageWithTenBloatedCels)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FullRestore)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TopRestore)->Unit(benchmark::kMicrosecond);

// Pillow's decode of the same file from memory, timed by Python itself.
void pillow_reference() {
    setup();
    TempDir dir;
    write_bytes(dir.file("p.pcx"), g_picture);
    const std::string cmd =
        "/usr/bin/python3 -c \"import io,timeit; from PIL import Image; d=open('" + dir.file("p.pcx") +
        "','rb').read(); n=200; t=timeit.timeit(lambda: Image.open(io.BytesIO(d)).load(), number=n); "
        "print('%.1f' % (t / n * 1e6))\" 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    char line[64] = {};
    if (p && std::fgets(line, sizeof line, p)) {
        std::printf("\nPillow decode of the same 640x480 PCX from memory: %s us per picture\n", line);
    } else {
        std::printf("\nPillow (python3-pil) is not available for the reference timing\n");
    }
    if (p) pclose(p);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    pillow_reference();
    benchmark::Shutdown();
    return 0;
}
