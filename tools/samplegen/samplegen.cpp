// samplegen: reads the sample issue as the builder made it and writes, as C++ arrays, the
// pieces of its built-in data that the reader lends to a program file lacking them: the font,
// the button images, the cursor shapes, the cover screen and the music menu's texts.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/files.h"
#include "data/layout.h"

using namespace layout;

namespace {

struct Lent {
    const char* tag;
    const char* name;
};
constexpr Lent kLent[] = {
    {"FONT", "kSampleFont"},         {"BUTN", "kSampleButtons"},   {"CURS", "kSampleCursors"},
    {"COVR", "kSampleCover"},        {"MUST", "kSampleMusicText"}, {"MUSF", "kSampleMusicFlags"},
    {"MUSM", "kSampleMusicMessage"},
};

// The chunk with `tag` in the data directory of a program file of our layout.
bool chunk(const std::vector<uint8_t>& program, const char* tag, std::vector<uint8_t>& out) {
    if (program.size() < kHeaderSize + kDirectoryOffset + kDirectoryHeaderSize) return false;
    const uint8_t* image = program.data() + kHeaderSize;
    const size_t image_size = program.size() - kHeaderSize;
    const uint8_t* dir = image + kDirectoryOffset;
    if (std::memcmp(dir, kDirectoryMagic, 8) != 0) return false;
    for (unsigned i = 0, n = get16(dir + 10); i < n; ++i) {
        const uint8_t* e = dir + kDirectoryHeaderSize + i * kDirectoryEntrySize;
        if (e + kDirectoryEntrySize > image + image_size) return false;
        if (std::memcmp(e, tag, 4) != 0) continue;
        const uint32_t at = get32(e + 4), size = get32(e + 8);
        if (at > image_size || size > image_size - at) return false;
        out.assign(image + at, image + at + size);
        return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: samplegen SAMPLE-PROGRAM-FILE OUT.inc\n", stderr);
        return 1;
    }
    std::vector<uint8_t> program;
    std::string error;
    if (!read_whole_file(argv[1], program, error)) {
        std::fprintf(stderr, "samplegen: %s\n", error.c_str());
        return 1;
    }
    std::string text = "// Made by samplegen from the sample issue's sources; do not edit.\n";
    for (const auto& lent : kLent) {
        std::vector<uint8_t> data;
        if (!chunk(program, lent.tag, data) || data.empty()) {
            std::fprintf(stderr, "samplegen: the sample issue has no %s chunk\n", lent.tag);
            return 1;
        }
        text += "static const uint8_t " + std::string(lent.name) + "[" + std::to_string(data.size()) + "] = {";
        for (size_t i = 0; i < data.size(); ++i) {
            if (i % 24 == 0) text += "\n";
            text += std::to_string(data[i]) + ",";
        }
        text += "\n};\n";
    }
    if (!write_file_replacing(argv[2], reinterpret_cast<const uint8_t*>(text.data()), text.size(), error)) {
        std::fprintf(stderr, "samplegen: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
