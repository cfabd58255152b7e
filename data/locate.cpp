#include "data/locate.h"

#include <algorithm>
#include <cstring>
#include <iterator>

using namespace layout;

namespace {

constexpr uint32_t kOffsetTableSize = kMenuLines * 4;
constexpr uint32_t kMenuTextSize = kMenuLines * kMenuLineBytes;  // without the end 0
constexpr uint8_t kStreamHeader[2] = {0x00, 0x06};  // uncoded literals, 4 KB dictionary
constexpr char kFirstCelKey[] = "UJ      .CEL";
constexpr uint32_t kFirstStream = 2;  // directly behind a region's mark "QP"

// The button image store's fourteen images: store offset and width; all are 35 tall.
struct ButtonImage {
    uint32_t offset;
    uint16_t width;
};
constexpr ButtonImage kButtonImages[] = {
    {0x0000, 35}, {0x07E9, 35}, {0x4E52, 36}, {0x565E, 36}, {0x3E80, 35}, {0x4669, 35}, {0x759E, 35},
    {0x7D87, 35}, {0x5E6A, 62}, {0x6A04, 62}, {0x2A08, 52}, {0x3444, 52}, {0x0FD2, 73}, {0x1CED, 73},
};
constexpr uint16_t kButtonHeight = 35;

// The capitals of the CWI-2 code page with an accent: Í Á É Ó Ú Ű Ö Ü Ő.
constexpr uint8_t kAccentedCapitals[] = {0x8D, 0x8F, 0x90, 0x95, 0x97, 0x98, 0x99, 0x9A, 0xA7};

// A candidate wins clearly when it reaches `minimum` and leads the next one by `margin`.
bool clear_winner(const SearchScore& s, unsigned minimum, unsigned margin) {
    return s.best_at >= 0 && s.best >= minimum && s.best >= s.second + margin;
}

void keep_score(SearchScore& s, long at, unsigned score) {
    if (score == 0) return;
    if (s.best_at < 0 || score > s.best) {
        s.second = s.best_at < 0 ? 0 : s.best;
        s.best = score;
        s.best_at = at;
    } else if (score > s.second) {
        s.second = score;
    }
}

// Finds every place where `needle` occurs, calling `each(offset)`; stops early when it says so.
template <class F>
void each_occurrence(const uint8_t* image, size_t size, const void* needle, size_t n, F each) {
    const auto* first = image;
    const auto* last = image + size;
    const auto* pattern = static_cast<const uint8_t*>(needle);
    while (true) {
        const uint8_t* at = std::search(first, last, pattern, pattern + n);
        if (at == last || !each(static_cast<size_t>(at - image))) return;
        first = at + 1;
    }
}

// Candidates of one table: found once, or found several times with the same bytes, is a find.
struct Finds {
    const uint8_t* at = nullptr;
    unsigned distinct = 0;
    void add(const uint8_t* candidate, size_t n) {
        if (at && std::memcmp(at, candidate, n) == 0) return;
        if (!at) at = candidate;
        ++distinct;
    }
};

bool probe_stream(const ArchiveProbe& a, uint64_t offset, const uint8_t expect[2]) {
    if (!a.read) return true;
    uint8_t got[2];
    return a.read(a.context, offset, got, 2) && got[0] == expect[0] && got[1] == expect[1];
}

// The six file names, each with its end byte, as they lie behind the fixed stream table.
size_t file_name_block(uint8_t* out) {
    size_t n = 0;
    for (const char* name : kFileNames) {
        size_t len = std::strlen(name) + 1;
        if (out) std::memcpy(out + n, name, len);
        n += len;
    }
    return n;
}

// The fixed values in front of the names: a negative back-offset, then offsets that increase
// from the background picture to the intro image, all inside the archive.
bool fixed_table_fits(const uint8_t* t, uint64_t archive_size) {
    const int32_t back = static_cast<int32_t>(get32(t));
    if (back >= 0) return false;
    const uint64_t length = static_cast<uint64_t>(-int64_t{back});
    if (archive_size && length != archive_size) return false;
    uint32_t previous = kFirstStream;
    for (unsigned i = kBackground; i < kFixedFields; ++i) {
        const uint32_t v = get32(t + 4 * i);
        if (v <= previous || v >= length) return false;
        previous = v;
    }
    return true;
}

// The article offset table's shape: block 0 and rows 0-3 of every block empty, the first
// item at the first stream (offset 2) and the others increasing, all before the menu
// background picture, which is the last stream of region 0.
bool offset_table_fits(const uint8_t* t, uint32_t background) {
    uint32_t previous = 0;
    for (unsigned i = 0; i < kMenuLines; ++i) {
        const uint32_t v = get32(t + 4 * i);
        if (v == 0) continue;
        if (i < 20 || i % 20 < 4) return false;
        if (previous == 0 ? v != kFirstStream : v <= previous) return false;
        if (v >= background) return false;
        previous = v;
    }
    return previous != 0;
}

bool kind_table_fits(const uint8_t* kinds, const uint8_t* offsets) {
    for (unsigned i = 0; i < kMenuLines; ++i) {
        if (kinds[i] > kKindPicture) return false;
        if ((kinds[i] == kKindNone) != (get32(offsets + 4 * i) == 0)) return false;
    }
    return true;
}

// How many of the stored issue's telling rows a pair of tables has: the first stream at
// item 24, the pictures at their six places, the last item at 453.
unsigned telling_rows(const uint8_t* offsets, const uint8_t* kinds) {
    static const unsigned kPictures[] = {25, 32, 212, 404, 427, 446};
    unsigned score = get32(offsets + 4 * 24) == kFirstStream;
    for (unsigned i : kPictures) score += kinds[i] == kKindPicture;
    unsigned last = 0;
    for (unsigned i = 0; i < kMenuLines; ++i)
        if (get32(offsets + 4 * i)) last = i;
    return score + (last == 453);
}

bool cel_key_fits(const uint8_t* key) {
    unsigned length = 0;
    while (length < 8 && key[length] != ' ') {
        const uint8_t c = key[length];
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
                        c == '#' || c == '$' || c == '!';
        if (!ok) return false;
        ++length;
    }
    if (length == 0) return false;
    for (unsigned i = length; i < 8; ++i)
        if (key[i] != ' ') return false;
    return std::memcmp(key + 8, ".CEL", 4) == 0;
}

// Entries from `at` while they are cel keys with increasing offsets inside the cel bank.
unsigned cel_directory_length(const uint8_t* image, size_t size, size_t at, uint32_t bank_size) {
    unsigned count = 0;
    uint32_t previous = 0;
    while (count < kMaxCels && at + (count + 1) * size_t{kCelEntrySize} <= size) {
        const uint8_t* e = image + at + count * kCelEntrySize;
        const uint32_t offset = get32(e + kCelKeySize);
        if (!cel_key_fits(e) || offset >= bank_size || (count > 0 && offset <= previous)) break;
        previous = offset;
        ++count;
    }
    return count;
}

bool menu_text_fits(const uint8_t* text) {
    for (unsigned i = 0; i < kMenuLines; ++i) {
        const uint8_t* line = text + i * kMenuLineBytes;
        if (line[kMenuGlyphs] != '\r' || line[kMenuGlyphs + 1] != '\n') return false;
        if (std::memchr(line, 0, kMenuGlyphs) || std::memchr(line, '\r', kMenuGlyphs)) return false;
    }
    return text[kMenuTextSize] == 0;
}

bool rows_empty(const uint8_t* glyph, unsigned first, unsigned last) {
    for (unsigned r = first; r <= last; ++r)
        if (glyph[r]) return false;
    return true;
}

// One point per capital that sits where the font's capitals sit: plain capitals in rows
// 2-11 with nothing above, accented ones with their accent in rows 0-1; none reaches the
// last two rows.
unsigned font_score(const uint8_t* font) {
    unsigned score = 0;
    for (unsigned c = 'A'; c <= 'Z'; ++c) {
        const uint8_t* g = font + 16 * c;
        score += rows_empty(g, 0, 1) && g[2] && g[11] && rows_empty(g, 14, 15);
    }
    for (uint8_t c : kAccentedCapitals) {
        const uint8_t* g = font + 16 * c;
        score += !rows_empty(g, 0, 1) && g[11] && rows_empty(g, 14, 15);
    }
    return score;
}
constexpr unsigned kFontScoreMax = 26 + sizeof kAccentedCapitals;

unsigned button_store_score(const uint8_t* store) {
    unsigned score = 0;
    for (const auto& b : kButtonImages)
        score += get16(store + b.offset + 2) == b.width && get16(store + b.offset + 4) == kButtonHeight;
    return score;
}

}  // namespace

const char* missing_piece_name(unsigned i) {
    static const char* const kNames[kMissingPieceCount] = {
        "font", "button images", "cursor shapes", "cover screen", "music menu text", "music menu message"};
    return i < kMissingPieceCount ? kNames[i] : "";
}

SearchScore font_search(const uint8_t* image, size_t size) {
    SearchScore s;
    for (size_t p = 0; p + kFontSize <= size; ++p) {
        const uint8_t* f = image + p;
        // Glyphs 00h, 20h and FFh are empty.
        if (!rows_empty(f, 0, 15) || !rows_empty(f + 16 * 0x20, 0, 15) || !rows_empty(f + 16 * 0xFF, 0, 15))
            continue;
        keep_score(s, static_cast<long>(p), font_score(f));
    }
    return s;
}

SearchScore button_store_search(const uint8_t* image, size_t size) {
    SearchScore s;
    for (size_t p = 0; p + kButtonStoreSize <= size; ++p)
        keep_score(s, static_cast<long>(p), button_store_score(image + p));
    return s;
}

const char* issue_data_locate(const uint8_t* image, size_t size, const ArchiveProbe& archive, IssueData* out,
                              unsigned* missing) {
    *out = IssueData{};
    *missing = 0;

    // The fixed stream table: in front of the file names.
    uint8_t names[96];
    const size_t names_size = file_name_block(names);
    Finds fixed;
    each_occurrence(image, size, names, names_size, [&](size_t at) {
        if (at >= kFixedFields * 4 && fixed_table_fits(image + at - kFixedFields * 4, archive.size))
            fixed.add(image + at - kFixedFields * 4, kFixedFields * 4 + names_size);
        return true;
    });
    if (!fixed.at) return "no fixed stream table fits the archive in front of the file names";
    if (fixed.distinct > 1) return "more than one fixed stream table fits the archive";
    out->streams = fixed.at;
    for (unsigned i = 0, at = kFixedFields * 4; i < kFileNameCount; ++i) {
        out->names[i] = reinterpret_cast<const char*>(fixed.at + at);
        at += static_cast<unsigned>(std::strlen(kFileNames[i]) + 1);
    }
    const uint32_t background = get32(fixed.at + 4 * kBackground);
    const uint32_t cel_bank = get32(fixed.at + 4 * kCelBank);
    const uint32_t title1 = get32(fixed.at + 4 * kTitle1);

    // The article offset table, then the kinds that match it. Zeros in front of the real
    // table make shifted copies of the same shape, so every pair of tables that fit is weighed
    // by the stored issue's telling rows, and one pair must lead.
    struct Pair {
        const uint8_t* offsets;
        const uint8_t* kinds;
        unsigned telling;
    };
    constexpr unsigned kMaxPairs = 64;
    Pair pairs[kMaxPairs];
    unsigned pair_count = 0;
    bool too_many = false;
    for (size_t q = 0; q + kOffsetTableSize <= size && !too_many; ++q) {
        if (image[q] || !rows_empty(image + q, 0, 79)) continue;  // block 0 is empty
        if (!offset_table_fits(image + q, background)) continue;
        for (size_t r = 0; r + kMenuLines <= size; ++r) {
            if (image[r] || !rows_empty(image + r, 0, 15)) continue;
            if (!kind_table_fits(image + r, image + q)) continue;
            if (pair_count == kMaxPairs) {
                too_many = true;
                break;
            }
            pairs[pair_count++] = {image + q, image + r, telling_rows(image + q, image + r)};
        }
    }
    if (too_many) return "too many places fit the article offset and item-kind tables";
    if (pair_count == 0) return "no article offset table with a matching item-kind table was found";
    const Pair* best = &pairs[0];
    for (unsigned i = 1; i < pair_count; ++i)
        if (pairs[i].telling > best->telling) best = &pairs[i];
    for (unsigned i = 0; i < pair_count; ++i) {
        const Pair& p = pairs[i];
        if (&p == best || p.telling < best->telling) continue;
        if (std::memcmp(p.offsets, best->offsets, kOffsetTableSize) != 0 ||
            std::memcmp(p.kinds, best->kinds, kMenuLines) != 0)
            return "more than one pair of article offset and item-kind tables fits";
    }
    out->offsets = best->offsets;
    out->kinds = best->kinds;

    // The cel directory: from its first entry on.
    Finds cels;
    unsigned cel_count = 0;
    uint8_t first_entry[kCelEntrySize];
    std::memcpy(first_entry, kFirstCelKey, kCelKeySize);
    put32(first_entry + kCelKeySize, kFirstStream);
    each_occurrence(image, size, first_entry, kCelEntrySize, [&](size_t at) {
        const unsigned n = cel_directory_length(image, size, at, title1 - cel_bank);
        if (cels.at && n != cel_count) {
            ++cels.distinct;  // a directory of another length is another directory
        } else {
            cels.add(image + at, n * kCelEntrySize);
            cel_count = n;
        }
        return true;
    });
    if (!cels.at) return "no cel directory was found";
    if (cels.distinct > 1) return "more than one cel directory fits";
    out->cels = cels.at;
    out->cel_count = cel_count;

    // The menu text: 487 whole lines in front of a 0 byte.
    Finds menu;
    for (size_t p = kMenuTextSize; p < size; ++p) {
        if (image[p] != 0 || image[p - 1] != '\n' || image[p - 2] != '\r') continue;
        if (menu_text_fits(image + p - kMenuTextSize)) menu.add(image + p - kMenuTextSize, kMenuTextSize);
    }
    if (!menu.at) return "no menu text of 487 lines was found";
    if (menu.distinct > 1) return "more than one menu text was found";
    out->menu = menu.at;
    out->menu_size = kMenuTextSize;

    // What was found must be streams of the archive behind the image.
    if (!probe_stream(archive, 0, reinterpret_cast<const uint8_t*>("QP")) ||
        !probe_stream(archive, cel_bank, reinterpret_cast<const uint8_t*>("QP")))
        return "the archive's regions do not start where the fixed stream table says";
    for (unsigned i = kBackground; i < kFixedFields; ++i) {
        if (i != kCelBank && !probe_stream(archive, get32(fixed.at + 4 * i), kStreamHeader))
            return "a stream of the fixed stream table does not start where it says";
    }
    for (unsigned i = 0; i < kMenuLines; ++i) {
        const uint32_t v = get32(out->offsets + 4 * i);
        if (v && !probe_stream(archive, v, kStreamHeader)) return "an item's stream does not start where its offset says";
    }
    for (unsigned i = 0; i < cel_count; ++i) {
        const uint32_t v = get32(cels.at + i * kCelEntrySize + kCelKeySize);
        if (!probe_stream(archive, uint64_t{cel_bank} + v, kStreamHeader))
            return "a cel's stream does not start where the cel directory says";
    }

    // The font and the button store, when one candidate wins clearly.
    const SearchScore f = font_search(image, size);
    if (clear_winner(f, kFontScoreMax - 4, 8)) {
        out->font = image + f.best_at;
    } else {
        *missing |= kMissingFont;
    }
    const SearchScore b = button_store_search(image, size);
    if (clear_winner(b, std::size(kButtonImages), 6)) {
        out->buttons = image + b.best_at;
        out->buttons_size = kButtonStoreSize;
    } else {
        *missing |= kMissingButtons;
    }
    *missing |= kMissingCursors | kMissingCover | kMissingMusicText | kMissingMusicMessage;
    return nullptr;
}

const char* issue_data_find(const uint8_t* image, size_t size, const ArchiveProbe& archive, IssueData* out,
                            unsigned* missing) {
    *missing = 0;
    if (issue_has_directory(image, size)) return issue_data_open(image, size, out);
    return issue_data_locate(image, size, archive, out, missing);
}
