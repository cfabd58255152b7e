// Program files of the stored issue's own layout: no data directory, the built-in data among
// code-like filler at places the reader does not know in advance. The locator must find every
// piece on any seed, refuse a file whose tables are damaged, lend the sample issue's own
// pieces only where it says so, and the reader and qpmake must see the same issue as in our
// own layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <utility>

#include "data/issue_data.h"
#include "data/locate.h"
#include "data/program_file.h"
#include "tests/support/corpus.h"
#include "tests/support/issue_fixture.h"
#include "tools/qpmake/stored_layout.h"

namespace {

const std::string kQpmake = QP_QPMAKE;
const std::string kQp67 = QP_QP67;
const std::string kSample = std::string(QP_BINARY_DIR) + "/issue/QP#67.EXE";

// A whole program file held in memory, opened as the reader opens it.
struct Opened {
    const char* error = nullptr;
    IssueData data;
    unsigned missing = 0;
    MzInfo mz{};
    ArchivePlace archive;
};

Opened open_bytes(const std::vector<uint8_t>& file) {
    ProgramBytes f;
    Opened o;
    o.error = program_bytes_open(file.data(), file.size(), &f);
    o.data = f.data;
    o.missing = f.missing;
    o.mz = f.mz;
    o.archive = f.archive;
    return o;
}

std::vector<uint8_t> stored(const std::vector<uint8_t>& ours, uint32_t seed, std::vector<StoredPiece>* pieces = nullptr) {
    std::vector<uint8_t> out;
    std::string error;
    EXPECT_TRUE(write_stored_layout(ours, seed, out, error, pieces)) << error;
    return out;
}

const StoredPiece& piece(const std::vector<StoredPiece>& pieces, const std::string& tag) {
    for (const auto& p : pieces)
        if (p.tag == tag) return p;
    static const StoredPiece kNone;
    ADD_FAILURE() << "no piece " << tag;
    return kNone;
}

// The capitals of CWI-2 with an accent: Í Á É Ó Ú Ű Ö Ü Ő.
constexpr uint8_t kAccentedCapitals[] = {0x8D, 0x8F, 0x90, 0x95, 0x97, 0x98, 0x99, 0x9A, 0xA7};

bool same(const void* a, const void* b, size_t n) { return a && b && std::memcmp(a, b, n) == 0; }

// A place in the filler of the load image, between the pieces, that holds `size` bytes with
// a few to spare on each side: the first one wholly in front of the byte `from` or, when
// `behind`, the first one behind it; 0 when there is none.
uint32_t filler_gap(const std::vector<StoredPiece>& pieces, const MzInfo& mz, uint32_t size,
                    uint32_t from = UINT32_MAX, bool behind = false) {
    std::vector<std::pair<uint32_t, uint32_t>> used = {{0, mz.header_size + 100}};
    for (const auto& q : pieces) used.push_back({q.at, q.at + q.size});
    std::sort(used.begin(), used.end());
    used.push_back({mz.header_size + mz.load_image_size, 0});
    for (size_t i = 0; i + 1 < used.size(); ++i) {
        const uint32_t at = used[i].second + 4;
        if (used[i + 1].first < at + size + 4) continue;
        if (behind ? at >= from : at + size <= from) return at;
    }
    return 0;
}

// The stored layout of `ours` on the first seed that leaves room in the filler for a copy of
// the piece `tag` (and `extra` bytes more) in front of it, or behind it; where the copy can
// go, or 0 when no seed leaves room.
uint32_t room_for_a_copy(const std::vector<uint8_t>& ours, const std::string& tag, uint32_t extra, bool behind,
                         std::vector<uint8_t>& file, std::vector<StoredPiece>& pieces, MzInfo& mz) {
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        file = stored(ours, seed, &pieces);
        if (mz_parse(file.data(), file.size(), file.size(), &mz)) return 0;
        const StoredPiece& p = piece(pieces, tag);
        if (const uint32_t at = filler_gap(pieces, mz, p.size + extra, p.at, behind)) return at;
    }
    return 0;
}

class StoredLayout : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ours = new std::vector<uint8_t>(file_bytes(kSample));
        reference = new Opened(open_bytes(*ours));
    }
    static void TearDownTestSuite() {
        delete ours;
        delete reference;
    }
    static inline std::vector<uint8_t>* ours = nullptr;
    static inline Opened* reference = nullptr;
};

// On every seed the locator finds each table where the writer put it, with the same bytes as
// the data directory of our layout names; the pieces without a shape of their own are
// reported missing.
TEST_F(StoredLayout, TheLocatorFindsEveryPieceOnManySeeds) {
    ASSERT_EQ(reference->error, nullptr);
    const IssueData& want = reference->data;
    for (uint32_t seed = 1; seed <= 16; ++seed) {
        SCOPED_TRACE(seed);
        std::vector<StoredPiece> pieces;
        const auto file = stored(*ours, seed, &pieces);
        const Opened o = open_bytes(file);
        ASSERT_EQ(o.error, nullptr) << o.error;
        EXPECT_EQ(o.mz.header_size, 0x21u * 16);
        const uint8_t* image = file.data() + o.mz.header_size;
        const IssueData& got = o.data;
        EXPECT_EQ(got.streams - file.data(), piece(pieces, "STRM").at);
        EXPECT_EQ(got.offsets - file.data(), piece(pieces, "ARTO").at);
        EXPECT_EQ(got.kinds - file.data(), piece(pieces, "KIND").at);
        EXPECT_EQ(got.cels - file.data(), piece(pieces, "CELD").at);
        EXPECT_EQ(got.menu - file.data(), piece(pieces, "MENU").at);
        EXPECT_EQ(got.font - file.data(), piece(pieces, "FONT").at);
        EXPECT_EQ(got.buttons - file.data(), piece(pieces, "BUTN").at);
        EXPECT_TRUE(same(got.streams, want.streams, 32));
        for (unsigned i = 0; i < layout::kFileNameCount; ++i) EXPECT_STREQ(got.names[i], want.names[i]);
        EXPECT_TRUE(same(got.offsets, want.offsets, 487 * 4));
        EXPECT_TRUE(same(got.kinds, want.kinds, 487));
        ASSERT_EQ(got.cel_count, want.cel_count);
        EXPECT_TRUE(same(got.cels, want.cels, got.cel_count * 16u));
        ASSERT_EQ(got.menu_size, want.menu_size);
        EXPECT_TRUE(same(got.menu, want.menu, got.menu_size));
        EXPECT_TRUE(same(got.font, want.font, layout::kFontSize));
        EXPECT_EQ(got.buttons_size, layout::kButtonStoreSize);
        EXPECT_TRUE(same(got.buttons, want.buttons, layout::kButtonStoreSize));
        EXPECT_EQ(got.cursors - file.data(), piece(pieces, "CURS").at);
        EXPECT_EQ(got.music_text - file.data(), piece(pieces, "MUST").at);
        // The choice flags' 20 bytes may also stand elsewhere (in the item-kind table): the same
        // bytes wherever they are found.
        EXPECT_EQ(got.music_message - file.data(), piece(pieces, "MUSM").at);
        EXPECT_TRUE(same(got.cursors, want.cursors, layout::kCursorShapesSize));
        EXPECT_TRUE(same(got.music_flags, want.music_flags, 20));
        EXPECT_STREQ(reinterpret_cast<const char*>(got.music_text), reinterpret_cast<const char*>(want.music_text));
        EXPECT_STREQ(reinterpret_cast<const char*>(got.music_message), reinterpret_cast<const char*>(want.music_message));
        EXPECT_EQ(got.cover - file.data(), piece(pieces, "COVR").at);
        EXPECT_TRUE(same(got.cover, want.cover, layout::kCoverSize));
        EXPECT_EQ(o.missing, 0u);
        EXPECT_TRUE(got.streams >= image && got.menu + got.menu_size < image + o.mz.load_image_size);
        // The archive follows the load image unchanged.
        EXPECT_TRUE(std::equal(file.end() - (ours->size() - reference->mz.header_size - reference->mz.load_image_size),
                               file.end(), ours->begin() + reference->mz.header_size + reference->mz.load_image_size));
    }
}

// Zeros in front of the item tables make copies of them shifted by whole entries that have
// the same shape; the telling rows pick the real pair, and the search stays quick.
TEST_F(StoredLayout, ZeroFillerAroundTheTablesStillFindsTheRealOnes) {
    std::vector<StoredPiece> pieces;
    const auto file = stored(*ours, 2, &pieces);
    MzInfo mz{};
    ASSERT_EQ(mz_parse(file.data(), file.size(), file.size(), &mz), nullptr);
    auto zeroed = file;
    std::fill(zeroed.begin() + mz.header_size + 100, zeroed.begin() + mz.header_size + mz.load_image_size, 0);
    for (const auto& p : pieces) std::copy(file.begin() + p.at, file.begin() + p.at + p.size, zeroed.begin() + p.at);
    const Opened o = open_bytes(zeroed);
    ASSERT_EQ(o.error, nullptr) << std::string(o.error);
    EXPECT_EQ(o.data.offsets - zeroed.data(), piece(pieces, "ARTO").at);
    EXPECT_EQ(o.data.kinds - zeroed.data(), piece(pieces, "KIND").at);
    EXPECT_EQ(o.data.font - zeroed.data(), piece(pieces, "FONT").at);
    EXPECT_EQ(o.data.buttons - zeroed.data(), piece(pieces, "BUTN").at);
}

// One piece damaged at a time: a damaged table refuses the file with a reason that names it,
// a damaged font or button store is left to the sample issue's own.
TEST_F(StoredLayout, DamagedPiecesAreRefusedOrLent) {
    struct Case {
        const char* what;
        const char* tag;
        std::function<void(uint8_t* piece, std::vector<uint8_t>& file)> damage;
        const char* refusal;   // nullptr: the file opens
        unsigned also_missing; // beyond the pieces that are always lent
    };
    auto flip32 = [](uint8_t* p, uint32_t v) { layout::put32(p, v); };
    const Case cases[] = {
        {"a file name misspelt", "STRM", [](uint8_t* p, auto&) { p[32] = 'X'; }, "no fixed stream table", 0},
        {"the back-offset one byte long", "STRM",
         [&](uint8_t* p, auto&) { flip32(p, layout::get32(p) - 1); }, "no fixed stream table fits", 0},
        {"title pictures in the wrong order", "STRM",
         [&](uint8_t* p, auto&) {
             const uint32_t t1 = layout::get32(p + 12);
             flip32(p + 12, layout::get32(p + 16));
             flip32(p + 16, t1);
         },
         "no fixed stream table fits", 0},
        {"cel entries 10 to 27 zeroed", "CELD", [](uint8_t* p, auto&) { std::memset(p + 10 * 16, 0, 18 * 16); },
         nullptr, kCelDirectoryDamaged},
        {"an item on a heading row", "ARTO", [&](uint8_t* p, auto&) { flip32(p + 4 * 41, 1); },
         "no article offset table", 0},
        {"an item offset inside a stream", "ARTO",
         [&](uint8_t* p, auto&) { flip32(p + 4 * 25, layout::get32(p + 4 * 25) + 1); },
         "an item's stream does not start where its offset says", 0},
        {"a kind that disagrees with its offset", "KIND", [](uint8_t* p, auto&) { p[24] = 0; },
         "no article offset table with a matching item-kind table", 0},
        {"the first cel key damaged", "CELD", [](uint8_t* p, auto&) { p[0] = 'u'; }, "no cel directory", 0},
        {"a cel offset inside its stream", "CELD",
         [&](uint8_t* p, auto&) { flip32(p + 16 + 12, layout::get32(p + 16 + 12) + 1); },
         "a cel's stream does not start where the cel directory says", 0},
        {"a menu line one byte long", "MENU", [](uint8_t* p, auto&) { p[33 * 100 + 31] = ' '; }, "no menu text", 0},
        {"the menu text without its end", "MENU", [](uint8_t* p, auto&) { p[487 * 33] = ' '; }, "no menu text", 0},
        {"the space glyph inked", "FONT", [](uint8_t* p, auto&) { p[16 * 0x20 + 5] = 0x18; }, nullptr, kMissingFont},
        {"capitals out of their rows", "FONT",
         [](uint8_t* p, auto&) {
             for (unsigned c = 'A'; c <= 'M'; ++c) p[16 * c] = 0xFF;
         },
         nullptr, kMissingFont},
        // A capital of the font stands on row 11; an accented one need not fill row 10.
        {"accented capitals off their base row", "FONT",
         [](uint8_t* p, auto&) {
             for (uint8_t c : kAccentedCapitals) p[16 * c + 11] = 0;
         },
         nullptr, kMissingFont},
        {"accented capitals with row 10 empty", "FONT",
         [](uint8_t* p, auto&) {
             for (uint8_t c : kAccentedCapitals) p[16 * c + 10] = 0;
         },
         nullptr, 0},
        {"one button's height wrong", "BUTN", [](uint8_t* p, auto&) { p[0x4E52 + 4] = 36; }, nullptr, kMissingButtons},
        {"the font wiped", "FONT", [](uint8_t* p, auto&) { std::memset(p, 0x90, layout::kFontSize); }, nullptr,
         kMissingFont},
    };
    const unsigned always = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (uint32_t seed : {3u, 11u}) {
            SCOPED_TRACE(seed);
            std::vector<StoredPiece> pieces;
            auto file = stored(*ours, seed, &pieces);
            c.damage(file.data() + piece(pieces, c.tag).at, file);
            const Opened o = open_bytes(file);
            if (c.refusal) {
                ASSERT_NE(o.error, nullptr);
                EXPECT_NE(std::string(o.error).find(c.refusal), std::string::npos) << o.error;
            } else {
                ASSERT_EQ(o.error, nullptr) << o.error;
                EXPECT_EQ(o.missing, always | c.also_missing);
            }
        }
    }
}

// Bytes appended behind the archive: the archive is taken where its regions lie, behind the
// load image, and the bytes behind it are ignored; in either layout. When its regions are
// not there either, the file is refused with the reason (the stored layout) or read from its
// end as the format says, with a line that bytes seem appended (our layout).
TEST_F(StoredLayout, BytesAppendedBehindTheArchiveAreIgnored) {
    const auto stored_file = stored(*ours, 4);
    struct Case {
        const char* what;
        bool stored_layout;
        std::function<void(std::vector<uint8_t>& file, uint64_t image_end)> change;
        const char* refusal;  // nullptr: the file opens
        uint64_t appended;
        bool unclear;
    };
    auto append = [](size_t n, uint8_t value) {
        return [n, value](std::vector<uint8_t>& file, uint64_t) { file.insert(file.end(), n, value); };
    };
    const Case cases[] = {
        {"one byte, stored layout", true, append(1, 0), nullptr, 1, false},
        {"one byte, our layout", false, append(1, 0), nullptr, 1, false},
        {"a 128-byte trailer, stored layout", true, append(128, 0x1A), nullptr, 128, false},
        {"a 128-byte trailer, our layout", false, append(128, 0x1A), nullptr, 128, false},
        {"padding to 512 bytes", true,
         [](std::vector<uint8_t>& file, uint64_t) { file.resize((file.size() / 512 + 1) * 512, 0); }, nullptr, 0, false},
        {"appended, and region 0's mark lost, stored layout", true,
         [](std::vector<uint8_t>& file, uint64_t image_end) {
             file.push_back(0);
             file[image_end] = 'X';
         },
         "bytes seem to be appended", 0, false},
        {"appended, and region 0's mark lost, our layout", false,
         [](std::vector<uint8_t>& file, uint64_t image_end) {
             file.push_back(0);
             file[image_end] = 'X';
         },
         nullptr, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto file = c.stored_layout ? stored_file : *ours;
        const Opened clean = open_bytes(file);
        ASSERT_EQ(clean.error, nullptr);
        const uint64_t image_end = clean.mz.header_size + uint64_t{clean.mz.load_image_size};
        const size_t size = file.size();
        c.change(file, image_end);
        const Opened o = open_bytes(file);
        if (c.refusal) {
            ASSERT_NE(o.error, nullptr);
            EXPECT_NE(std::string(o.error).find(c.refusal), std::string::npos) << o.error;
            continue;
        }
        ASSERT_EQ(o.error, nullptr) << o.error;
        const uint64_t appended = c.appended ? c.appended : file.size() - size;
        EXPECT_EQ(o.archive.appended, c.unclear ? 0 : appended);
        EXPECT_EQ(o.archive.unclear, c.unclear);
        EXPECT_EQ(o.archive.start, c.unclear ? file.size() - size : 0u);
        EXPECT_EQ(o.archive.size, size - image_end);
    }
}

// The reader on files that gained bytes behind the archive, or lost part of the cel
// directory: it starts, reads every stream from its place (the modules it writes are those of
// the clean file), and says what it found on standard error, as qpmake info does.
TEST_F(StoredLayout, TheReaderSaysWhatItIgnoresOrLost) {
    const std::string lent;  // every piece is the file's own
    TempDir clean;
    write_bytes(clean.file("QP#67.EXE"), *ours);
    ASSERT_EQ(run_program({kQp67, "--dir", clean.path, "M"}, clean.path).exit_code, 0);
    std::vector<StoredPiece> pieces;
    const auto stored_file = stored(*ours, 6, &pieces);
    auto trailer = stored_file;
    trailer.insert(trailer.end(), 128, 0x1A);
    auto one_more = *ours;
    one_more.push_back(0);
    auto cut_cels = stored_file;
    std::memset(cut_cels.data() + piece(pieces, "CELD").at + 10 * 16, 0, 18 * 16);
    auto zeroed_cels = *ours;  // our layout: its directory keeps 28 entries, 18 of them no cel keys
    std::memset(const_cast<uint8_t*>(reference->data.cels) - ours->data() + zeroed_cels.data() + 10 * 16, 0, 18 * 16);
    struct Case {
        const char* what;
        const std::vector<uint8_t>& file;
        std::string err;
        const char* info;  // a line qpmake info prints
    };
    const Case cases[] = {
        {"a 128-byte trailer, stored layout", trailer, lent + "qp67: 128 bytes after the archive are ignored\n",
         "appended_bytes: 128\n"},
        {"one byte more, our layout", one_more, "qp67: 1 byte after the archive is ignored\n", "appended_bytes: 1\n"},
        {"cel entries 10 to 27 zeroed", cut_cels,
         lent + "qp67: the cel directory is damaged, and cels are lost: text that names a lost cel shows no picture there\n",
         "cels: 10\ncel_directory: damaged, cels lost\n"},
        {"cel entries 10 to 27 zeroed, our layout", zeroed_cels,
         "qp67: the cel directory is damaged, and cels are lost: text that names a lost cel shows no picture there\n",
         "cel_directory: damaged, cels lost\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir d;
        write_bytes(d.file("QP#67.EXE"), c.file);
        auto r = run_program({kQp67, "--dir", d.path, "M"}, d.path);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(file_bytes(d.file("QP#67_1.S3M")), file_bytes(clean.file("QP#67_1.S3M")));
        EXPECT_EQ(file_bytes(d.file("QP#67_2.S3M")), file_bytes(clean.file("QP#67_2.S3M")));
        auto info = run_program({kQpmake, "info", d.file("QP#67.EXE")});
        EXPECT_EQ(info.exit_code, 0) << info.err;
        EXPECT_NE(info.out.find(c.info), std::string::npos) << info.out;
        EXPECT_NE(info.err.find(c.err.substr(c.err.rfind("qp67: ") + 6)), std::string::npos) << info.err;
    }
}

// A second copy of the font or of the button store leaves no clear winner: the sample
// issue's own is used rather than a guess. Identical copies of a table are one table.
TEST_F(StoredLayout, TwoCandidatesAreNoClearWinner) {
    std::vector<StoredPiece> pieces;
    const auto file = stored(*ours, 7, &pieces);
    const Opened one = open_bytes(file);
    ASSERT_EQ(one.error, nullptr);
    for (const char* tag : {"FONT", "BUTN", "KIND", "MENU"}) {
        SCOPED_TRACE(tag);
        const StoredPiece& p = piece(pieces, tag);
        const uint32_t at = filler_gap(pieces, one.mz, p.size);
        ASSERT_NE(at, 0u) << "no gap holds a copy";
        auto copied = file;
        std::memcpy(copied.data() + at, file.data() + p.at, p.size);
        const Opened o = open_bytes(copied);
        ASSERT_EQ(o.error, nullptr) << o.error;
        const unsigned lent = std::string(tag) == "FONT" ? unsigned{kMissingFont} : std::string(tag) == "BUTN" ? unsigned{kMissingButtons} : 0u;
        EXPECT_EQ(o.missing & (kMissingFont | kMissingButtons), lent);
        // A copy of a table that differs in one byte is another table: the file is refused.
        if (lent == 0) {
            copied[at + (std::string(tag) == "KIND" ? 26 : 33 * 30)] ^= std::string(tag) == "KIND" ? 3 : 1;
            EXPECT_NE(open_bytes(copied).error, nullptr);
        }
    }
}

// The scores of the two content searches: the real font and store score full marks, and the
// runner-up far less, so the winner is clear.
TEST_F(StoredLayout, TheSearchesScoreTheRealPiecesHighest) {
    std::vector<StoredPiece> pieces;
    const auto file = stored(*ours, 9, &pieces);
    const uint8_t* image = file.data() + 528;
    const size_t size = file.size() - 528;
    const SearchScore f = font_search(image, size);
    EXPECT_EQ(f.best_at + 528, piece(pieces, "FONT").at);
    EXPECT_EQ(f.best, 35u);
    EXPECT_LT(f.second, 10u);
    const SearchScore b = button_store_search(image, size);
    EXPECT_EQ(b.best_at + 528, piece(pieces, "BUTN").at);
    EXPECT_EQ(b.best, 14u);
    EXPECT_LT(b.second, 4u);
}

// The tools: the same facts, the same items, the same streams for both layouts.
TEST_F(StoredLayout, QpmakeSeesTheSameIssue) {
    TempDir d;
    const std::string stored_file = d.file("stored.exe");
    auto built = run_program({kQpmake, "build", std::string(QP_SOURCE_DIR) + "/issue", "-o", stored_file,
                              "--layout", "stored", "--seed", "7"});
    ASSERT_EQ(built.exit_code, 0) << built.err;
    auto facts = [](const std::string& text) {
        std::string kept;
        size_t at = 0;
        while (at < text.size()) {
            size_t end = text.find('\n', at);
            std::string line = text.substr(at, end - at);
            at = end == std::string::npos ? text.size() : end + 1;
            // Where the archive starts and how the file is laid out differ by design.
            static const char* const kLayoutFacts[] = {"file_size:", "layout:", "header_size:", "load_image_size:",
                                                       "archive_start:", "sample_pieces:"};
            bool layout_fact = false;
            for (const char* f : kLayoutFacts) layout_fact |= line.rfind(f, 0) == 0;
            if (!layout_fact) kept += line + "\n";
        }
        return kept;
    };
    auto a = run_program({kQpmake, "info", kSample});
    auto b = run_program({kQpmake, "info", stored_file});
    ASSERT_EQ(b.exit_code, 0) << b.err;
    EXPECT_EQ(facts(a.out), facts(b.out));
    EXPECT_NE(b.out.find("layout: stored\n"), std::string::npos) << b.out;
    EXPECT_NE(b.out.find("header_size: 528\n"), std::string::npos) << b.out;
    EXPECT_NE(b.out.find("sample_pieces: none\n"),
              std::string::npos) << b.out;
    EXPECT_NE(a.out.find("sample_pieces: none\n"), std::string::npos) << a.out;
    auto la = run_program({kQpmake, "list", kSample});
    auto lb = run_program({kQpmake, "list", stored_file});
    EXPECT_EQ(lb.exit_code, 0) << lb.err;
    EXPECT_EQ(la.out, lb.out);
    EXPECT_GT(std::count(lb.out.begin(), lb.out.end(), '\n'), 40);
    for (const std::vector<std::string>& what :
         {std::vector<std::string>{"--cel", "star3"}, {"--stream", "intro"}, {"--item", "446"}}) {
        SCOPED_TRACE(what[0]);
        auto xa = run_program({kQpmake, "extract", kSample, what[0], what[1], "-o", d.file("a.bin")});
        auto xb = run_program({kQpmake, "extract", stored_file, what[0], what[1], "-o", d.file("b.bin")});
        ASSERT_EQ(xb.exit_code, 0) << xb.err;
        EXPECT_FALSE(file_bytes(d.file("b.bin")).empty());
        EXPECT_EQ(file_bytes(d.file("a.bin")), file_bytes(d.file("b.bin")));
    }
    // The tool writes what the layout writer writes; a damaged file is refused by every
    // command with one clear line.
    std::vector<StoredPiece> pieces;
    auto damaged = stored(*ours, 7, &pieces);
    ASSERT_EQ(damaged, file_bytes(stored_file));
    damaged[piece(pieces, "MENU").at + 31] = 'x';
    write_bytes(stored_file, damaged);
    for (const char* command : {"info", "list"}) {
        auto r = run_program({kQpmake, command, stored_file});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.err, "qpmake: " + stored_file + ": not a magazine program file: no menu text of 487 lines was found\n");
    }
}

// The reader shows the same screens for both layouts: the menu pages with their cels, an
// article, a picture, the music menu and the cover screen; and it says which pieces it lends.
TEST_F(StoredLayout, TheReaderShowsTheSameScreens) {
    const std::string script =
        "wait 5\nkey Enter\nwait 40\nkey Enter\nwait 40\nshot menu.png\n"
        "key PgDn\nwait 2\nshot menu2.png\nkey PgUp\nwait 2\n"
        "key Enter\nwait 5\nshot article.png\nkey Esc\nwait 5\n"
        "key Down\nwait 2\nkey Enter\nwait 5\nshot picture.png\nkey Esc\nwait 40\n"
        "key Right\nwait 2\nkey Enter\nwait 5\nclick left 150 440\nwait 3\nshot article2.png\nkey Esc\nwait 5\n"
        "click left 290 440\nwait 5\nshot music.png\nkey Esc\nwait 5\n"
        "key F10\nwait 2\nshot cover.png\nkey Esc\nwait 5\nkey Esc\n";
    static const char* const kShots[] = {"menu.png", "menu2.png", "article.png", "article2.png",
                                         "picture.png", "music.png", "cover.png"};
    auto run = [&](const TempDir& d, const std::vector<uint8_t>& program) {
        write_bytes(d.file("QP#67.EXE"), program);
        write_config(d);
        write_bytes(d.file("s.txt"), {script.begin(), script.end()});
        return run_program({kQp67, "--headless", "--dir", d.path, "--script", d.file("s.txt")}, d.path);
    };
    TempDir a;
    auto ra = run(a, *ours);
    ASSERT_EQ(ra.exit_code, 0) << ra.err;
    EXPECT_EQ(ra.err, "");
    for (uint32_t seed : {21u, 22u, 23u}) {
        SCOPED_TRACE(seed);
        TempDir b;
        auto rb = run(b, stored(*ours, seed));
        ASSERT_EQ(rb.exit_code, 0) << rb.err;
        EXPECT_EQ(rb.err, "");
        for (const char* shot : kShots) {
            SCOPED_TRACE(shot);
            const auto pa = file_bytes(a.file(shot));
            ASSERT_FALSE(pa.empty());
            EXPECT_EQ(pa, file_bytes(b.file(shot)));
        }
    }
    // The screens differ from one another, so the comparison means something.
    for (size_t i = 1; i < std::size(kShots); ++i)
        EXPECT_NE(file_bytes(a.file(kShots[i - 1])), file_bytes(a.file(kShots[i]))) << kShots[i];
}

// An issue whose music menu names other tunes, whose arrow cursor is filled otherwise and
// whose cover screen says something else: its stored-layout file shows its own, found by their
// shapes, not the sample issue's.
TEST_F(StoredLayout, TheMusicMenuCursorsAndCoverAreTheFilesOwn) {
    auto other = *ours;
    const Opened o = open_bytes(other);
    ASSERT_EQ(o.error, nullptr);
    auto* text = const_cast<uint8_t*>(o.data.music_text);
    auto* cursors = const_cast<uint8_t*>(o.data.cursors);
    auto* cover = const_cast<uint8_t*>(o.data.cover);
    for (unsigned cell = 0; cell < 80; ++cell) cover[2 * cell] = "QUILLORPOST "[cell % 12];
    const std::string from = "Quiet Harbour", to = "Rain on Roofs";
    uint8_t* at = std::search(text, text + std::strlen(reinterpret_cast<const char*>(text)), from.begin(), from.end());
    ASSERT_NE(*at, 0);
    std::copy(to.begin(), to.end(), at);
    for (unsigned i = 0; i < 256; ++i)
        if (cursors[i] == 254) cursors[i] = i % 2 ? 197 : 254;  // the arrow's fill striped
    const std::string script =
        "wait 5\nkey Enter\nwait 40\nkey Enter\nwait 40\nmove 300 300\nwait 2\nclick left 290 440\nwait 5\n"
        "move 300 300\nwait 2\nshot music.png\nkey Esc\nwait 5\nkey F10\nwait 2\nshot cover.png\nkey Esc\nwait 5\n"
        "key Esc\n";
    auto shoot = [&](const TempDir& d, const std::vector<uint8_t>& program) {
        write_bytes(d.file("QP#67.EXE"), program);
        write_config(d);
        write_bytes(d.file("s.txt"), {script.begin(), script.end()});
        auto r = run_program({kQp67, "--headless", "--dir", d.path, "--script", d.file("s.txt")}, d.path);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        auto shots = file_bytes(d.file("music.png"));
        const auto cover_shot = file_bytes(d.file("cover.png"));
        EXPECT_FALSE(cover_shot.empty());
        shots.insert(shots.end(), cover_shot.begin(), cover_shot.end());
        return std::pair{shots, r.err};
    };
    TempDir sample, ours_layout, stored_layout;
    const auto [sample_shot, sample_err] = shoot(sample, *ours);
    const auto [ours_shot, ours_err] = shoot(ours_layout, other);
    const auto [stored_shot, stored_err] = shoot(stored_layout, stored(other, 8));
    ASSERT_FALSE(ours_shot.empty());
    EXPECT_NE(ours_shot, sample_shot);  // the change shows
    EXPECT_EQ(stored_shot, ours_shot);
    EXPECT_EQ(stored_err, "");
}

// The module switch writes the same two module files from either layout: the fixed stream
// table found by its names gives the same streams.
TEST_F(StoredLayout, TheModuleSwitchWritesTheSameModules) {
    auto modules = [&](const TempDir& d, const std::vector<uint8_t>& program) {
        write_bytes(d.file("QP#67.EXE"), program);
        auto r = run_program({kQp67, "--dir", d.path, "M"}, d.path);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        return std::pair{file_bytes(d.file("QP#67_1.S3M")), file_bytes(d.file("QP#67_2.S3M"))};
    };
    TempDir a, b;
    const auto ma = modules(a, *ours);
    ASSERT_GT(ma.first.size(), 1000u);
    ASSERT_GT(ma.second.size(), 1000u);
    EXPECT_NE(ma.first, ma.second);
    const auto mb = modules(b, stored(*ours, 99));
    EXPECT_EQ(mb.first, ma.first);
    EXPECT_EQ(mb.second, ma.second);
}

}  // namespace

namespace {

// The reader on a damaged stored-layout file: refused with the reason when a table is lost,
// started with the sample issue's piece (and a line saying so) when the font is.
TEST_F(StoredLayout, TheReaderRefusesOrLendsForADamagedFile) {
    struct Case {
        const char* tag;
        unsigned at;  // the byte of the piece that is spoilt
        int exit_code;
        const char* message;
    };
    const Case cases[] = {
        {"MENU", 31, 2, "is not a magazine program file: no menu text of 487 lines was found\n"},
        {"CELD", 0, 2, "is not a magazine program file: no cel directory was found\n"},
        {"FONT", 16 * 0x20 + 3, 0, "qp67: no font found in the program file; using the sample issue's own\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        std::vector<StoredPiece> pieces;
        auto file = stored(*ours, 31, &pieces);
        file[piece(pieces, c.tag).at + c.at] ^= 0x5A;
        TempDir d;
        write_bytes(d.file("QP#67.EXE"), file);
        write_config(d);
        const std::string script = "wait 5\nkey Enter\nwait 40\nkey Enter\nwait 40\nkey Esc\n";
        write_bytes(d.file("s.txt"), {script.begin(), script.end()});
        auto r = run_program({kQp67, "--headless", "--dir", d.path, "--script", d.file("s.txt")}, d.path);
        EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

}  // namespace

namespace {

// A second font or button store that scores a little less than the real one: the winner is
// clear only when it leads by the margin, whichever of the two the search meets first. The
// caller sees the scores of both, and the piece taken or lent.
TEST_F(StoredLayout, ALesserCopyLeavesAClearWinnerOnlyBeyondTheMargin) {
    struct Case {
        const char* tag;
        unsigned spoilt;  // points the copy loses: capitals out of their rows, button heights wrong
        bool behind;      // the copy behind the real piece, else in front of it
        bool lent;
    };
    const Case cases[] = {
        {"FONT", 5, false, true}, {"FONT", 7, false, true}, {"FONT", 8, false, false}, {"FONT", 5, true, true},
        {"BUTN", 5, false, true}, {"BUTN", 6, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tag) + (c.behind ? " behind, " : " in front, ") + std::to_string(c.spoilt) + " spoilt");
        const bool font = std::string(c.tag) == "FONT";
        std::vector<StoredPiece> pieces;
        std::vector<uint8_t> file;
        MzInfo mz{};
        const uint32_t at = room_for_a_copy(*ours, c.tag, 0, c.behind, file, pieces, mz);
        ASSERT_NE(at, 0u) << "no seed leaves room for the copy";
        const StoredPiece& p = piece(pieces, c.tag);
        uint8_t* copy = file.data() + at;
        std::memcpy(copy, file.data() + p.at, p.size);
        for (unsigned i = 0; i < c.spoilt; ++i) {
            if (font) {
                copy[16 * ('A' + i)] = 0xFF;  // ink above the capital
            } else {
                const layout::ButtonLook& b = layout::kButtonLooks[i / 2];
                copy[(i % 2 ? b.pressed : b.released) + 4] = layout::kButtonHeight + 1;
            }
        }
        const uint8_t* image = file.data() + mz.header_size;
        const size_t size = mz.load_image_size;
        const SearchScore s = font ? font_search(image, size) : button_store_search(image, size);
        const unsigned full = font ? 35 : 14;
        EXPECT_EQ(s.best_at + mz.header_size, p.at);
        EXPECT_EQ(s.best, full);
        EXPECT_EQ(s.second, full - c.spoilt);
        const Opened o = open_bytes(file);
        ASSERT_EQ(o.error, nullptr) << o.error;
        const unsigned bit = font ? unsigned{kMissingFont} : unsigned{kMissingButtons};
        EXPECT_EQ((o.missing & bit) != 0, c.lent);
        const uint8_t* taken = font ? o.data.font : o.data.buttons;
        if (!c.lent) {
            EXPECT_EQ(taken, file.data() + p.at);
        }
    }
}

// Copies of the music menu's text, of the cursor shapes and of the font, each spoilt in one
// way, next to the real ones: a copy that has lost the shape is no candidate, so the real piece
// is still found, not lent. A font's glyphs 00h, 20h and FFh are empty, every row of them.
TEST_F(StoredLayout, SpoiltCopiesOfTheMusicTextCursorsAndFontAreNoCandidates) {
    // Line `n` of a music text: its first byte and its length without CR LF.
    auto line = [](std::vector<uint8_t>& text, unsigned n) {
        size_t start = 0;
        static const uint8_t kCrLf[] = {'\r', '\n'};
        for (unsigned i = 0; i < n; ++i)
            start = std::search(text.begin() + start, text.end(), kCrLf, kCrLf + 2) - text.begin() + 2;
        const size_t end = std::find_if(text.begin() + start, text.end(), [](uint8_t b) { return b == '\r' || b == 0; }) -
                           text.begin();
        return std::pair{start, end - start};
    };
    struct Case {
        const char* what;
        const char* tag;
        std::function<void(std::vector<uint8_t>& copy)> spoil;
    };
    const Case cases[] = {
        {"a frame line one column wider", "MUST",
         [&](auto& t) {
             const auto [at, n] = line(t, 6);
             t.insert(t.begin() + at + n - 1, ' ');
         }},
        {"a frame line one column narrower", "MUST",
         [&](auto& t) {
             const auto [at, n] = line(t, 12);
             t.erase(t.begin() + at + 1);
         }},
        {"a frame line without its left edge", "MUST", [&](auto& t) { t[line(t, 7).first] = ' '; }},
        {"a frame line without its right edge", "MUST",
         [&](auto& t) {
             const auto [at, n] = line(t, 8);
             t[at + n - 1] = ' ';
         }},
        {"the disk with a colour of its own", "CURS",
         [](auto& c) { std::replace(c.begin() + 768, c.end(), uint8_t{6}, uint8_t{7}); }},
        {"the arrow without its fill", "CURS",
         [](auto& c) { std::replace(c.begin(), c.begin() + 256, uint8_t{254}, uint8_t{197}); }},
        {"the two labels alike", "CURS", [](auto& c) { std::copy(c.begin() + 256, c.begin() + 512, c.begin() + 512); }},
        {"glyph 00h with a dot on its top row", "FONT", [](auto& f) { f[0] = 0x10; }},
        {"glyph 00h with a dot on its bottom row", "FONT", [](auto& f) { f[15] = 0x10; }},
        {"glyph 20h with a dot on its top row", "FONT", [](auto& f) { f[16 * 0x20] = 0x08; }},
        {"glyph 20h with a dot on its bottom row", "FONT", [](auto& f) { f[16 * 0x20 + 15] = 0x08; }},
        {"glyph FFh with a dot on its top row", "FONT", [](auto& f) { f[16 * 0xFF] = 0x01; }},
        {"glyph FFh with a dot on its bottom row", "FONT", [](auto& f) { f[16 * 0xFF + 15] = 0x01; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const bool behind : {false, true}) {
            SCOPED_TRACE(behind ? "behind" : "in front");
            std::vector<StoredPiece> pieces;
            std::vector<uint8_t> file;
            MzInfo mz{};
            const uint32_t at = room_for_a_copy(*ours, c.tag, 2, behind, file, pieces, mz);
            ASSERT_NE(at, 0u) << "no seed leaves room for the copy";
            const StoredPiece& p = piece(pieces, c.tag);
            std::vector<uint8_t> copy(file.begin() + p.at, file.begin() + p.at + p.size);
            c.spoil(copy);
            std::copy(copy.begin(), copy.end(), file.begin() + at);
            const Opened o = open_bytes(file);
            ASSERT_EQ(o.error, nullptr) << o.error;
            const bool music = std::string(c.tag) == "MUST", font = std::string(c.tag) == "FONT";
            const unsigned lent = music ? kMissingMusicText : font ? kMissingFont : kMissingCursors;
            EXPECT_EQ(o.missing & (kMissingMusicText | kMissingCursors | kMissingFont), 0u);
            EXPECT_EQ(music ? o.data.music_text : font ? o.data.font : o.data.cursors, file.data() + p.at);
            // The copy's place is searched: a copy that keeps the shape but differs is a second
            // candidate, and the piece is lent.
            copy.assign(file.begin() + p.at, file.begin() + p.at + p.size);
            if (music) copy[line(copy, 5).first + 30] = 'x';
            else if (font) copy[16 * 'A' + 14] ^= 0x01;  // a dot under the A
            else *std::find(copy.begin(), copy.begin() + 256, uint8_t{254}) = 197;
            std::copy(copy.begin(), copy.end(), file.begin() + at);
            EXPECT_NE(open_bytes(file).missing & lent, 0u);
        }
    }
}

// The fixed stream table with its names may lie at either end of the load image: the very
// first byte, or its names' last 0 the image's last byte.
TEST_F(StoredLayout, TheFixedStreamTableIsFoundAtEitherEndOfTheLoadImage) {
    for (const bool at_end : {false, true}) {
        SCOPED_TRACE(at_end ? "at the end" : "at the start");
        std::vector<StoredPiece> pieces;
        std::vector<uint8_t> file;
        MzInfo mz{};
        uint32_t to = 0;
        // A seed that leaves that end to the filler (the stub, at the start, is no piece).
        for (uint32_t seed = 1; seed <= 40 && !to; ++seed) {
            file = stored(*ours, seed, &pieces);
            ASSERT_EQ(mz_parse(file.data(), file.size(), file.size(), &mz), nullptr);
            const uint32_t size = piece(pieces, "STRM").size;
            const uint32_t at = at_end ? mz.header_size + mz.load_image_size - size : mz.header_size;
            to = std::none_of(pieces.begin(), pieces.end(),
                              [&](const StoredPiece& q) { return q.at < at + size && at < q.at + q.size; })
                     ? at
                     : 0;
        }
        ASSERT_NE(to, 0u) << "no seed leaves that end to the filler";
        const StoredPiece& p = piece(pieces, "STRM");
        std::copy(file.begin() + p.at, file.begin() + p.at + p.size, file.begin() + to);
        file[p.at + 32] = 'X';  // the table where the writer put it is no longer one
        const Opened o = open_bytes(file);
        ASSERT_EQ(o.error, nullptr) << o.error;
        EXPECT_EQ(o.data.streams, file.data() + to);
        EXPECT_TRUE(same(o.data.streams, reference->data.streams, 32));
        EXPECT_STREQ(o.data.names[5], "QPPIC000.PCX");
    }
}

// An issue with a cel of eight letters and a long cel: its directory is whole in either
// layout; cut behind the long cel, the lost cels are reported, which takes the long cel's
// stream measured to its end.
TEST(StoredCels, AnEightLetterCelAndALongCelAreMeasuredWhole) {
    IssueSources s = test_issue_sources();
    s.cels.push_back({"HARBOUR8", sample_pixels(40, 30, 9)});
    s.cels.push_back({"LONG", random_bytes(6000, 10)});
    s.cels.push_back({"LAST", sample_pixels(20, 20, 11)});
    std::vector<uint8_t> ours;
    Diagnostics d;
    ASSERT_TRUE(pack_issue(s, ours, d));
    std::vector<StoredPiece> pieces;
    const auto whole = stored(ours, 5, &pieces);
    auto cut = whole;
    std::memset(cut.data() + piece(pieces, "CELD").at + 4 * 16, 0, 16);  // LAST's entry
    struct Case {
        const char* what;
        const std::vector<uint8_t>& file;
        unsigned cels;
        bool damaged;
    };
    const Case cases[] = {
        {"our layout", ours, 5, false},
        {"the stored layout", whole, 5, false},
        {"the stored layout, the last entry lost", cut, 4, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Opened o = open_bytes(c.file);
        ASSERT_EQ(o.error, nullptr) << o.error;
        EXPECT_EQ(o.data.cel_count, c.cels);
        EXPECT_EQ((o.missing & kCelDirectoryDamaged) != 0, c.damaged);
        ASSERT_GE(o.data.cel_count, 3u);
        EXPECT_EQ(std::memcmp(cel_entry(o.data, 2), "HARBOUR8.CEL", 12), 0);
    }
}

}  // namespace

namespace {

// The music menu's flags are taken only as the 20 bytes, one a line, they are: a chunk of
// another length is a damaged one and gives none, rather than flags read past its end or short.
TEST_F(StoredLayout, MusicFlagsOfAnotherLengthAreNotTaken) {
    const auto magic = std::search(ours->begin(), ours->end(), layout::kDirectoryMagic, layout::kDirectoryMagic + 8);
    ASSERT_NE(magic, ours->end());
    const size_t dir = static_cast<size_t>(magic - ours->begin());
    const unsigned count = (*ours)[dir + 10] | (*ours)[dir + 11] << 8;
    size_t entry = 0;
    for (unsigned i = 0; i < count && !entry; ++i) {
        const size_t e = dir + layout::kDirectoryHeaderSize + i * layout::kDirectoryEntrySize;
        if (std::memcmp(ours->data() + e, layout::kTagMusicFlags, 4) == 0) entry = e;
    }
    ASSERT_NE(entry, 0u) << "no music flags in the sample";
    for (const uint8_t length : {19, 20, 21, 0}) {
        SCOPED_TRACE(static_cast<int>(length));
        auto file = *ours;
        file[entry + 8] = length, file[entry + 9] = file[entry + 10] = file[entry + 11] = 0;
        const Opened o = open_bytes(file);
        ASSERT_EQ(o.error, nullptr) << o.error;
        EXPECT_EQ(o.data.music_flags != nullptr, length == 20);
    }
}

}  // namespace
