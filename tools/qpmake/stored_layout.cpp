#include "tools/qpmake/stored_layout.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "data/issue_data.h"
#include "data/layout.h"
#include "tools/qpmake/builder.h"

using namespace layout;

namespace {

constexpr uint32_t kStoredHeaderSize = 0x21 * 16;  // 528 bytes
constexpr size_t kImageTarget = 0x3C000;            // about the stored issue's load image

// xorshift32: the same seed gives the same file on every machine.
struct Random {
    uint32_t state;
    uint32_t next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    uint32_t below(uint32_t n) { return next() % n; }
};

// Bytes that look like real-mode code and its data: common instructions with random operands,
// short strings with their end bytes, and the odd run of padding zeros.
void code_like(Random& r, size_t n, std::vector<uint8_t>& out) {
    static const uint8_t kOne[] = {0x50, 0x51, 0x52, 0x53, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x5B,
                                   0x5D, 0x5E, 0x5F, 0x06, 0x07, 0x1E, 0x1F, 0xC3, 0xCB, 0xFC, 0xFA, 0xFB, 0x90};
    static const uint8_t kModrm[] = {0x8B, 0x89, 0x03, 0x2B, 0x3B, 0x33, 0x23, 0x0B, 0x8A, 0x88, 0x85};
    static const char* const kWords[] = {"Hiba", "ok", "file", "Error", "page", "%d", "mem", "init"};
    const size_t end = out.size() + n;
    while (out.size() < end) {
        const uint32_t pick = r.below(100);
        if (pick < 30) {
            out.push_back(kOne[r.below(sizeof kOne)]);
        } else if (pick < 60) {
            out.push_back(kModrm[r.below(sizeof kModrm)]);
            out.push_back(static_cast<uint8_t>(r.next()));
        } else if (pick < 75) {
            out.push_back(static_cast<uint8_t>(0xB8 + r.below(8)));  // mov reg, imm16
            out.push_back(static_cast<uint8_t>(r.next()));
            out.push_back(static_cast<uint8_t>(r.below(4)));
        } else if (pick < 85) {
            out.push_back(r.below(2) ? 0xE8 : 0xE9);  // call / jmp rel16
            out.push_back(static_cast<uint8_t>(r.next()));
            out.push_back(static_cast<uint8_t>(r.next()));
        } else if (pick < 92) {
            out.push_back(static_cast<uint8_t>(0x72 + r.below(6)));  // conditional jumps
            out.push_back(static_cast<uint8_t>(r.next()));
        } else if (pick < 95) {
            out.push_back(0xCD);
            out.push_back(r.below(2) ? 0x21 : 0x10);
        } else if (pick < 98) {
            const char* w = kWords[r.below(std::size(kWords))];
            out.insert(out.end(), w, w + std::strlen(w) + 1);
        } else {
            out.insert(out.end(), 1 + r.below(24), 0);
        }
    }
    out.resize(end);
}

}  // namespace

bool write_stored_layout(const std::vector<uint8_t>& program, uint32_t seed, std::vector<uint8_t>& out,
                         std::string& error, std::vector<StoredPiece>* placed) {
    MzInfo mz{};
    if (const char* why = mz_parse(program.data(), program.size(), program.size(), &mz)) {
        error = std::string("the program file to rewrite: ") + why;
        return false;
    }
    const uint8_t* image = program.data() + mz.header_size;
    static const char* const kTags[] = {"STRM", "ARTO", "KIND", "CELD", "MENU", "FONT", "BUTN",
                                        "CURS", "COVR", "MUST", "MUSF", "MUSM"};
    static const char* const kRequired[] = {"STRM", "ARTO", "KIND", "CELD", "MENU"};
    struct Piece {
        const char* tag;
        const uint8_t* data;
        uint32_t size;
    };
    std::vector<Piece> pieces;
    for (const char* tag : kTags) {
        const uint8_t* data;
        uint32_t size;
        if (!issue_chunk(image, mz.load_image_size, tag, &data, &size)) {
            // An issue may lack the others.
            if (std::none_of(std::begin(kRequired), std::end(kRequired),
                             [&](const char* t) { return std::strcmp(t, tag) == 0; }))
                continue;
            error = std::string("the program file to rewrite has no ") + tag + " chunk";
            return false;
        }
        pieces.push_back({tag, data, size});
    }
    // The stored layout's contents is always 487 lines, as the reader finds it by that shape:
    // a shorter one (a small issue's) is padded with blank lines.
    std::vector<uint8_t> menu;
    for (auto& p : pieces) {
        if (std::strcmp(p.tag, "MENU") != 0 || p.size == 0 || p.size >= kMenuLines * kMenuLineBytes + 1) continue;
        menu.assign(p.data, p.data + p.size - 1);
        const auto blank = blank_menu_line();
        while (menu.size() < kMenuLines * kMenuLineBytes) menu.insert(menu.end(), blank.begin(), blank.end());
        menu.push_back(0);
        p.data = menu.data();
        p.size = static_cast<uint32_t>(menu.size());
    }
    Random r{seed * 2654435761u + 0x9E3779B9u};
    if (r.state == 0) r.state = 1;
    for (size_t i = pieces.size(); i > 1; --i) std::swap(pieces[i - 1], pieces[r.below(static_cast<uint32_t>(i))]);

    // The filler is shared out at random between the gaps in front of, between and behind the
    // pieces, so the image comes out about the stored issue's size.
    size_t data_size = sizeof kStubCode + sizeof kStubMessage - 1;
    for (const auto& p : pieces) data_size += p.size;
    const size_t filler = kImageTarget > data_size + 4096 ? kImageTarget - data_size : 4096;
    std::vector<uint32_t> weights(pieces.size() + 1);
    uint64_t weight_sum = 0;
    for (auto& w : weights) weight_sum += (w = 1 + r.below(1000));

    // The stub first, as in our layout.
    std::vector<uint8_t> load(kStubCode, kStubCode + sizeof kStubCode);
    load.insert(load.end(), kStubMessage, kStubMessage + sizeof kStubMessage - 1);
    if (placed) placed->clear();
    for (size_t i = 0; i <= pieces.size(); ++i) {
        code_like(r, static_cast<size_t>(filler * weights[i] / weight_sum), load);
        if (i == pieces.size()) break;
        if (placed) placed->push_back({pieces[i].tag, static_cast<uint32_t>(kStoredHeaderSize + load.size()), pieces[i].size});
        load.insert(load.end(), pieces[i].data, pieces[i].data + pieces[i].size);
    }
    load.resize((load.size() + 15) & ~size_t{15}, 0);
    if (load.size() > kMaxLoadImage) {
        error = "the built-in data does not fit in a load image";
        return false;
    }

    // The MZ header: its page count covers header and load image only.
    std::vector<uint8_t> header(kStoredHeaderSize, 0);
    const uint32_t total = kStoredHeaderSize + static_cast<uint32_t>(load.size());
    header[0] = 'M';
    header[1] = 'Z';
    put16(&header[2], static_cast<uint16_t>(total % 512));
    put16(&header[4], static_cast<uint16_t>((total + 511) / 512));
    put16(&header[8], kStoredHeaderSize / 16);
    put16(&header[10], 0x40);
    put16(&header[12], 0xFFFF);
    put16(&header[14], static_cast<uint16_t>(load.size() / 16));
    put16(&header[16], 0x400);
    put16(&header[24], 0x1C);

    const size_t archive_at = mz.header_size + size_t{mz.load_image_size};
    out = header;
    out.insert(out.end(), load.begin(), load.end());
    out.insert(out.end(), program.begin() + static_cast<long>(archive_at), program.end());
    return true;
}
