// Real PCX pictures from Debian packages: the decoder writes the same pixels, in its linear
// order, and loads the same palette as Pillow reads from them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "archive/tables.h"
#include "display/screen.h"
#include "pictures/pcx.h"
#include "startup/state.h"
#include "tests/support/corpus.h"
#include "tests/support/machine_fixture.h"

namespace {

// QP_CORPUS_DIR, when set, replaces the source tree's .cache/corpus as the parent of the reference
// folder.
std::string reference_dir() {
    const char* d = std::getenv("QP_CORPUS_DIR");
    return std::string(d ? d : QP_SOURCE_DIR "/.cache/corpus") + "/pcx-pillow/";
}

TEST(PcxCorpus, DecodesLikePillow) {
    struct Picture {
        CorpusFile file;
        std::vector<uint8_t> pixels, palette;
        unsigned index;
    };
    std::vector<Picture> pictures;
    IssueSources s;
    unsigned index = 24;
    for (auto& f : corpus_files("pcx")) {
        // The smallest usable file is a 128-byte header plus the 769-byte palette block at the
        // end: one marker byte and 256 RGB triples.
        if (f.data.size() < 128 + 769) continue;
        const uint8_t* h = f.data.data();
        // Both edges are inclusive, hence the +1: 0 to 319 gives 320.
        const unsigned width = (h[8] | h[9] << 8) - (h[4] | h[5] << 8) + 1;
        // The decoder ignores scan lines: only pictures with as many bytes per line as pixels
        // come out in Pillow's order.
        if (h[3] != 8 || h[65] != 1 || static_cast<unsigned>(h[66] | h[67] << 8) != width) continue;
        auto pixels = file_bytes(reference_dir() + f.name + ".pixels");
        auto palette = file_bytes(reference_dir() + f.name + ".palette");
        // A picture without its reference pixels or a full 256-colour palette is left out, not
        // failed.
        if (pixels.empty() || palette.size() != 768) continue;
        while (index % 20 < 4 || index % 20 == 19) ++index;
        // The item copies the file's bytes, so this must come before the next line moves f away.
        s.items.push_back({index, 2, f.data});
        pictures.push_back({std::move(f), std::move(pixels), std::move(palette), index});
        // Only indices whose remainder by 20 is 4 to 18 are used: after 38, the loop above steps
        // from 39 to 44.
        ++index;
    }
    if (pictures.empty()) GTEST_SKIP() << "no fetched corpus (scripts/fetch-corpus.sh)";
    TempDir dir;
    std::string error;
    ASSERT_TRUE(start_machine_with_issue(dir, s, MachineOptions{}, error)) << error;
    chipset_index = 1;
    mode_number = 0x4F02;
    unsigned low_resolution = 0;
    for (const auto& p : pictures) {
        SCOPED_TRACE(p.file.name);
        set_graphics_mode();
        const bool small = show_picture(item_offset(issue, p.index));
        const uint8_t* h = p.file.data.data();
        // Header bytes 12 and 13, not the computed width, are expected to decide the mode.
        EXPECT_EQ(small, (h[12] | h[13] << 8) != 640);
        low_resolution += small;
        const size_t limit = small ? 64000 : 307200;
        // A picture larger than the screen is compared only as far as the screen's 320x200 or
        // 640x480 pixels go.
        const size_t n = std::min(limit, p.pixels.size());
        ASSERT_EQ(std::memcmp(pc_vga().memory, p.pixels.data(), n), 0);
        // The DAC holds six bits a colour, so 255 in the reference becomes 63.
        for (unsigned i = 0; i < 768; ++i) ASSERT_EQ(pc_vga().dac[i], p.palette[i] >> 2) << i;
    }
    std::printf("%zu pictures, %u shown in mode 13h\n", pictures.size(), low_resolution);
}

}  // namespace
