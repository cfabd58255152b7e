#include "data/locate.h"

#include "data/text_format.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

#include "archive/explode.h"
#include "data/program_file.h"

using namespace layout;

namespace {

constexpr uint32_t kOffsetTableSize = kMenuLines * 4;
constexpr uint32_t kMenuTextSize = kMenuLines * kMenuLineBytes;  // without the end 0
constexpr uint8_t kStreamHeader[2] = {0x00, 0x06};  // uncoded literals, 4 KB dictionary
constexpr char kFirstCelKey[] = "UJ      .CEL";
constexpr uint32_t kFirstStream = 2;  // directly behind a region's mark "QP"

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

// `base`: where the archive starts, from the end of the load image.
bool probe_stream(const ArchiveProbe& a, uint64_t base, uint64_t offset, const uint8_t expect[2]) {
    if (!a.read) return true;
    uint8_t got[2];
    return a.read(a.context, base + offset, got, 2) && got[0] == expect[0] && got[1] == expect[1];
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
// from the background picture to the intro image, all inside the archive. `exact`: the archive
// reaches from the load image to the file's end; else bytes may follow it.
bool fixed_table_fits(const uint8_t* t, const ArchiveProbe& archive, bool exact) {
    const int32_t back = static_cast<int32_t>(get32(t));
    if (back >= 0) return false;
    const uint64_t length = static_cast<uint64_t>(-int64_t{back});
    if (archive.read && (exact ? length != archive.size : length >= archive.size)) return false;
    uint32_t previous = kFirstStream;
    for (unsigned i = kBackground; i < kFixedFields; ++i) {
        const uint32_t v = get32(t + 4 * i);
        if (v <= previous || v >= length) return false;
        previous = v;
    }
    return true;
}

// The article offset table's shape: the heading rows empty, the first
// item at the first stream (offset 2) and the others increasing, all before the menu
// background picture, which is the last stream of region 0.
bool offset_table_fits(const uint8_t* t, uint32_t background) {
    uint32_t previous = 0;
    for (unsigned i = 0; i < kMenuLines; ++i) {
        const uint32_t v = get32(t + 4 * i);
        if (v == 0) continue;
        if (heading_row(i)) return false;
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

// A place that has a table's shape, with the pattern of its empty and filled rows.
struct Table {
    const uint8_t* at;
    uint64_t pattern;
};

// A hash of which of the 487 rows are filled: a kind table can match an offset table only
// when both have the same.
uint64_t fill_pattern(const uint8_t* t, unsigned stride) {
    uint64_t h = 14695981039346656037ull;
    for (unsigned i = 0; i < kMenuLines; ++i) {
        bool filled = false;
        for (unsigned b = 0; b < stride; ++b) filled |= t[i * stride + b] != 0;
        h = (h ^ (filled ? 0x9E : 0x31)) * 1099511628211ull;
    }
    return h;
}

bool kind_shape_fits(const uint8_t* kinds) {
    for (unsigned i = 0; i < kMenuLines; ++i)
        if (kinds[i] && heading_row(i)) return false;
    return true;
}

// Every place with the shape of an article offset table and every place with the shape of an
// item-kind table (487 bytes of 0 to 2, empty where items cannot be, not all 0). Positions
// of the next non-zero byte and of the next byte above 2 move forward with the scan, so the
// whole image is read a bounded number of times. False when there are too many to weigh.
bool table_candidates(const uint8_t* image, size_t size, uint32_t background, std::vector<Table>& offsets,
                      std::vector<Table>& kinds) {
    constexpr size_t kMaxCandidates = 4096;
    size_t next_nonzero = 0, next_big = 0;
    auto nonzero_from = [&](size_t q) {
        if (next_nonzero < q) next_nonzero = q;
        while (next_nonzero < size && image[next_nonzero] == 0) ++next_nonzero;
        return next_nonzero;
    };
    auto big_from = [&](size_t q) {
        if (next_big < q) next_big = q;
        while (next_big < size && image[next_big] <= kKindPicture) ++next_big;
        return next_big;
    };
    for (size_t q = 0; q + kMenuLines <= size; ++q) {
        const size_t nz = nonzero_from(q);
        if (nz < q + 20) continue;  // block 0 is empty: 20 kinds, 80 bytes of offsets
        if (nz >= q + 80 && q + kOffsetTableSize <= size && nz < q + kOffsetTableSize &&
            offset_table_fits(image + q, background)) {
            if (offsets.size() == kMaxCandidates) return false;
            offsets.push_back({image + q, fill_pattern(image + q, 4)});
        }
        if (nz < q + kMenuLines && big_from(q) >= q + kMenuLines && kind_shape_fits(image + q)) {
            if (kinds.size() == kMaxCandidates) return false;
            kinds.push_back({image + q, fill_pattern(image + q, 1)});
        }
    }
    return true;
}

bool cel_key_fits(const uint8_t* key) {
    unsigned length = 0;
    while (length < kCelNameMax && key[length] != ' ') {
        if (!cel_name_char(key[length])) return false;
        ++length;
    }
    if (length == 0) return false;
    for (unsigned i = length; i < kCelNameMax; ++i)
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

// The compressed length of the stream at archive offset `at`, read through the probe no
// further than `end`; 0 when it does not decode whole there, or decodes to more than any cel.
struct ProbeStream {
    const ArchiveProbe* probe;
    ExplodeWork* work;
    uint64_t at, end;
    uint64_t output;
};
constexpr uint64_t kMostCelOutput = 1u << 20;

unsigned probe_stream_read(uint8_t* buffer, unsigned count, void* param) {
    auto& p = *static_cast<ProbeStream*>(param);
    const unsigned n = static_cast<unsigned>(std::min<uint64_t>(count, p.end - p.at));
    if (n == 0 || !p.probe->read(p.probe->context, p.at, buffer, n)) return 0;
    p.at += n;
    return n;
}

void probe_stream_write(const uint8_t*, uint16_t length, void* param) {
    auto& p = *static_cast<ProbeStream*>(param);
    p.output += length;
    if (p.output > kMostCelOutput) p.work->stop = true;
}

uint64_t stream_length(const ArchiveProbe& probe, uint64_t at, uint64_t end) {
    auto work = std::make_unique<ExplodeWork>();
    ProbeStream p{&probe, work.get(), at, end, 0};
    size_t consumed = 0;
    const int result = explode_measured(probe_stream_read, probe_stream_write, work.get(), &p, &consumed);
    return result == EXPLODE_OK ? consumed : 0;
}

bool menu_text_fits(const uint8_t* text) {
    for (unsigned i = 0; i < kMenuLines; ++i) {
        if (!menu_line_fits(text + i * kMenuLineBytes)) return false;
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
    for (const ButtonLook& b : kButtonLooks)
        for (uint32_t offset : {b.released, b.pressed})
            score += get16(store + offset + 2) == b.width && get16(store + offset + 4) == kButtonHeight;
    return score;
}

// The music menu's text: 15 lines in the article format, two empty, then a frame of
// box-drawing characters 54 columns wide from line 2 to line 14; on line 4 the reference to
// MUSIC.CEL at column 14; the choices on lines 9 to 11 with a bullet FEh at column 12, the
// last of them "No Music"; a 0 byte behind the frame. It is searched from its cel reference.
constexpr unsigned kMusicLines = 15;
constexpr unsigned kMusicFrameWidth = 54;
constexpr char kMusicCelReference[] = "\xFDMUSIC.CEL";
constexpr unsigned kMusicCelColumn = 14, kMusicCelLine = 4;
constexpr unsigned kMusicChoiceFirst = 9, kMusicChoiceLast = 11, kMusicBulletColumn = 12;
constexpr unsigned kMusicFlagCount = 20;

bool box_drawing(uint8_t c) { return c >= 0xB3 && c <= 0xDA; }

// The glyph columns of a line of the article format and the column of each byte: the colour
// marks take none, and neither does a cel reference (FDh, the name, its '.' and three more).
struct LineColumns {
    unsigned width = 0;
    long column_of_fd = -1, column_of_fe = -1;
};
LineColumns line_columns(const uint8_t* line, size_t n) {
    LineColumns c;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t b = line[i];
        if (b == 0xAB || b == 0xAC || b == 0xAD) continue;
        if (b == 0xFD) {
            if (c.column_of_fd < 0) c.column_of_fd = c.width;
            const uint8_t* dot = static_cast<const uint8_t*>(std::memchr(line + i, '.', n - i));
            i = dot ? std::min<size_t>(n, static_cast<size_t>(dot - line) + 3) : n;
            continue;
        }
        if (b == 0xFE && c.column_of_fe < 0) c.column_of_fe = c.width;
        ++c.width;
    }
    return c;
}

// The text that starts at `text` when it has the music menu's shape; its size with the end 0.
size_t music_text_fits(const uint8_t* text, const uint8_t* end) {
    const uint8_t* line = text;
    for (unsigned n = 0; n < kMusicLines; ++n) {
        const uint8_t* stop = line;
        while (stop < end && *stop != '\r' && *stop != 0) ++stop;
        if (stop == end) return 0;
        const size_t length = static_cast<size_t>(stop - line);
        const bool last = n + 1 == kMusicLines;
        if (last ? *stop != 0 : (*stop != '\r' || stop + 1 == end || stop[1] != '\n')) return 0;
        if (n < 2) {
            if (length) return 0;
        } else {
            const LineColumns c = line_columns(line, length);
            if (c.width != kMusicFrameWidth || !box_drawing(line[0]) || !box_drawing(line[length - 1])) return 0;
            if ((n == kMusicCelLine) != (c.column_of_fd == kMusicCelColumn)) return 0;
            const bool choice = n >= kMusicChoiceFirst && n <= kMusicChoiceLast;
            if (choice != (c.column_of_fe == kMusicBulletColumn)) return 0;
            static const char kNoMusic[] = "No Music";
            if (n == kMusicChoiceLast && std::search(line, stop, kNoMusic, kNoMusic + 8) == stop) return 0;
        }
        if (last) return static_cast<size_t>(stop - text) + 1;
        line = stop + 2;
    }
    return 0;
}

// The music message, word for word in CWI-2, wrapped in a highlight mark and a plain mark.
constexpr char kMusicMessageWords[] = "Minek v\xA0logatsz, ha nem k\x82rt\x82l zen\x82t ?!";

// The four cursor shapes by their colours: the arrow in 197 and 254, the two labels in 197,
// the disk in 6, 18 and 225; 0 is transparent. Every colour of a shape is used in it, and the
// arrow's tip is its hot spot, the top-left pixel, which pins where the shapes start.
bool cursor_shapes_fit(const uint8_t* shapes) {
    if (shapes[0] == 0) return false;
    struct Shape {
        uint8_t colours[3];
        unsigned count;
    };
    static const Shape kShapes[4] = {{{197, 254}, 2}, {{197}, 1}, {{197}, 1}, {{6, 18, 225}, 3}};
    for (unsigned s = 0; s < 4; ++s) {
        const uint8_t* p = shapes + 256 * s;
        unsigned used = 0;
        for (unsigned i = 0; i < 256; ++i) {
            if (p[i] == 0) continue;
            unsigned k = 0;
            while (k < kShapes[s].count && kShapes[s].colours[k] != p[i]) ++k;
            if (k == kShapes[s].count) return false;
            used |= 1u << k;
        }
        if (used != (1u << kShapes[s].count) - 1) return false;
    }
    return std::memcmp(shapes + 256, shapes + 512, 256) != 0;  // PREV and NEXT differ
}

// The cover screen: 2,000 cells of a character and an attribute. A text screen's attributes
// run on from cell to cell (a window, a bar, a prompt), where code and data change them at
// almost every byte, so each place is scored by the cells whose attribute is that of the cell
// before. Pieces already found (or their best candidates) are not searched: a button image or
// the menu text would score as high. Of the places that look like a text screen, the cover is
// taken when one scores at least 95 of 100 and every other place (the shifted ones that share
// most of its cells included) scores less, and no place apart from it scores half as much.
struct Range {
    const uint8_t* at;
    size_t size;
};
long cover_search(const uint8_t* image, size_t size, const std::vector<Range>& found) {
    constexpr unsigned kCells = kCoverSize / 2;
    if (size < kCoverSize + 2) return -1;
    // same[j]: byte j equals byte j - 2; prefix sums by the parity of j.
    std::vector<uint32_t> prefix(size + 1, 0);
    for (size_t j = 0; j < size; ++j) {
        const uint32_t same = j >= 2 && image[j] == image[j - 2];
        prefix[j + 1] = (j >= 1 ? prefix[j - 1] : 0) + same;
    }
    // Attributes of cells 1..1999 of the window at p: bytes p + 3, p + 5, ..., p + 3999.
    auto score = [&](size_t p) { return prefix[p + kCoverSize] - prefix[p + 2]; };
    // free_from[p]: the window at p overlaps no found piece.
    std::vector<bool> taken(size, false);
    for (const Range& r : found)
        if (r.at) std::fill(taken.begin() + (r.at - image), taken.begin() + std::min<size_t>(size, r.at - image + r.size), true);
    std::vector<uint32_t> taken_prefix(size + 1, 0);
    for (size_t j = 0; j < size; ++j) taken_prefix[j + 1] = taken_prefix[j] + taken[j];
    auto is_free = [&](size_t p) { return taken_prefix[p + kCoverSize] == taken_prefix[p]; };
    // A text screen's characters are many, its attributes few, none of them 0 (a cell that
    // could not be seen), and a cell's character is rarely its own attribute: a run of one byte
    // or a picture's pixels are no text screen.
    auto looks_like_text = [&](size_t p) {
        bool chars[256] = {}, attrs[256] = {};
        unsigned char_count = 0, attr_count = 0, alike = 0;
        for (unsigned i = 0; i < kCells; ++i) {
            const uint8_t c = image[p + 2 * i], a = image[p + 2 * i + 1];
            if (a == 0) return false;
            char_count += !chars[c];
            attr_count += !attrs[a];
            alike += c == a;
            chars[c] = attrs[a] = true;
        }
        return char_count >= 16 && attr_count <= 16 && alike <= kCells / 10;
    };
    const uint32_t enough = (kCells - 1) * 95 / 100, half = (kCells - 1) / 2;
    long best = -1;
    uint32_t best_score = 0;
    bool tie = false;
    for (size_t p = 0; p + kCoverSize <= size; ++p) {
        if (!is_free(p)) continue;
        const uint32_t s = score(p);
        if (s < enough || s < best_score || !looks_like_text(p)) continue;
        if (s > best_score) best = static_cast<long>(p), best_score = s, tie = false;
        else tie = true;
    }
    if (best < 0 || tie) return -1;
    // No other text screen apart from it.
    for (size_t p = 0; p + kCoverSize <= size; ++p) {
        const size_t distance = p > static_cast<size_t>(best) ? p - best : best - p;
        if (distance >= kCoverSize && is_free(p) && score(p) >= half && looks_like_text(p)) return -1;
    }
    return best;
}

// The pieces of the reader's screens that have a shape of their own: the music menu's text
// with its choice flags, its message, and the cursor shapes. Each is taken when one place
// fits (or several with the same bytes); otherwise it is left to the sample issue's own.
// `unclear`: the best candidates of the font and the button store when they did not win.
void find_screen_pieces(const uint8_t* image, size_t size, IssueData* out, unsigned* missing,
                        const std::vector<Range>& unclear) {
    Finds music;
    size_t music_size = 0;
    // The start of the line that holds `at`, when a CR LF ends the line before it within a
    // frame line's length.
    auto line_start = [&](size_t at) -> size_t {
        for (size_t p = at; p >= 2 && at - p < 4 * kMusicFrameWidth; --p)
            if (image[p - 1] == '\n' && image[p - 2] == '\r') return p;
        return 0;
    };
    each_occurrence(image, size, kMusicCelReference, sizeof kMusicCelReference - 1, [&](size_t at) {
        // Back from line 4 over lines 3 and 2 to the two empty lines in front.
        size_t start = line_start(at);
        for (unsigned n = 0; n < 2 && start; ++n) start = line_start(start - 2);
        if (start < 4) return true;
        const size_t n = music_text_fits(image + start - 4, image + size);
        if (n && music.at && n != music_size) ++music.distinct;  // another text
        else if (n) music.add(image + start - 4, n), music_size = n;
        return true;
    });
    Finds flags;
    if (music.at && music.distinct == 1) {
        uint8_t want[kMusicFlagCount] = {};
        for (unsigned i = kMusicChoiceFirst; i <= kMusicChoiceLast; ++i) want[i] = 1;
        each_occurrence(image, size, want, sizeof want, [&](size_t at) {
            flags.add(image + at, sizeof want);
            return true;
        });
    }
    if (flags.at) {
        out->music_text = music.at;
        out->music_flags = flags.at;
    } else {
        *missing |= kMissingMusicText;
    }

    Finds message;
    each_occurrence(image, size, kMusicMessageWords, sizeof kMusicMessageWords - 1, [&](size_t at) {
        const size_t start = at > 0 && image[at - 1] == 0xAB ? at - 1 : at;
        size_t end = at + sizeof kMusicMessageWords - 1;
        if (end < size && image[end] == 0xAC) ++end;
        if (end < size && image[end] == 0) message.add(image + start, end + 1 - start);
        return true;
    });
    if (message.at && message.distinct == 1) {
        out->music_message = message.at;
    } else {
        *missing |= kMissingMusicMessage;
    }

    Finds cursors;
    for (size_t p = 0; p + kCursorShapesSize <= size; ++p)
        if (cursor_shapes_fit(image + p)) cursors.add(image + p, kCursorShapesSize);
    if (cursors.at && cursors.distinct == 1) {
        out->cursors = cursors.at;
    } else {
        *missing |= kMissingCursors;
    }

    const size_t text_size = out->music_text ? std::strlen(reinterpret_cast<const char*>(out->music_text)) + 1 : 0;
    std::vector<Range> found = {
        {out->streams, kFixedFields * 4 + file_name_block(nullptr)}, {out->offsets, kOffsetTableSize}, {out->kinds, kMenuLines},
        {out->cels, out->cel_count * size_t{kCelEntrySize}}, {out->menu, kMenuTextSize + 1}, {out->font, kFontSize},
        {out->buttons, out->buttons_size}, {out->cursors, kCursorShapesSize}, {out->music_text, text_size}};
    found.insert(found.end(), unclear.begin(), unclear.end());
    const long cover = cover_search(image, size, found);
    if (cover >= 0) {
        out->cover = image + cover;
    } else {
        *missing |= kMissingCover;
    }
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
    // A table whose archive ends before the file does is taken only when none fits exactly.
    Finds fixed;
    for (const bool exact : {true, false}) {
        each_occurrence(image, size, names, names_size, [&](size_t at) {
            if (at >= kFixedFields * 4 && fixed_table_fits(image + at - kFixedFields * 4, archive, exact))
                fixed.add(image + at - kFixedFields * 4, kFixedFields * 4 + names_size);
            return true;
        });
        if (fixed.at) break;
    }
    if (!fixed.at) return "no fixed stream table fits the archive in front of the file names";
    if (fixed.distinct > 1) return "more than one fixed stream table fits the archive";
    out->streams = fixed.at;
    // With bytes behind the archive it lies at the end of the load image, or (bytes in front
    // of it) at the file's end; its regions must say which.
    uint64_t base = 0;
    const uint64_t length = static_cast<uint64_t>(-int64_t{static_cast<int32_t>(get32(fixed.at))});
    if (archive.read && archive.size != length) {
        const uint64_t extra = archive.size - length;
        const bool at_image_end = archive_regions_at(*out, archive, 0);
        const bool at_file_end = archive_regions_at(*out, archive, extra);
        if (at_image_end == at_file_end)
            return "bytes seem to be appended behind the archive, and its place cannot be told";
        base = at_image_end ? 0 : extra;
    }
    for (unsigned i = 0, at = kFixedFields * 4; i < kFileNameCount; ++i) {
        out->names[i] = reinterpret_cast<const char*>(fixed.at + at);
        at += static_cast<unsigned>(std::strlen(kFileNames[i]) + 1);
    }
    const uint32_t background = get32(fixed.at + 4 * kBackground);
    const uint32_t cel_bank = get32(fixed.at + 4 * kCelBank);
    const uint32_t title1 = get32(fixed.at + 4 * kTitle1);

    // The article offset table and the item-kind table. Zeros in front of the real tables
    // make copies of them shifted by whole entries that have the same shape, so every pair of
    // tables that fit each other is weighed by the stored issue's telling rows, and one pair
    // must lead.
    std::vector<Table> offset_tables, kind_tables;
    if (!table_candidates(image, size, background, offset_tables, kind_tables))
        return "too many places fit the article offset and item-kind tables";
    std::sort(kind_tables.begin(), kind_tables.end(), [](const Table& x, const Table& y) { return x.pattern < y.pattern; });
    const uint8_t* best_offsets = nullptr;
    const uint8_t* best_kinds = nullptr;
    unsigned best_telling = 0;
    bool tie = false;
    for (const Table& o : offset_tables) {
        auto k = std::lower_bound(kind_tables.begin(), kind_tables.end(), o.pattern,
                                  [](const Table& t, uint64_t p) { return t.pattern < p; });
        for (; k != kind_tables.end() && k->pattern == o.pattern; ++k) {
            if (!kind_table_fits(k->at, o.at)) continue;
            const unsigned telling = telling_rows(o.at, k->at);
            if (best_offsets && telling == best_telling) {
                tie |= std::memcmp(o.at, best_offsets, kOffsetTableSize) != 0 ||
                       std::memcmp(k->at, best_kinds, kMenuLines) != 0;
            } else if (!best_offsets || telling > best_telling) {
                best_offsets = o.at;
                best_kinds = k->at;
                best_telling = telling;
                tie = false;
            }
        }
    }
    if (!best_offsets) return "no article offset table with a matching item-kind table was found";
    if (tie) return "more than one pair of article offset and item-kind tables fits";
    out->offsets = best_offsets;
    out->kinds = best_kinds;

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
    // The cel bank's streams lie back to back, so the last cel's stream ends where the bank
    // does; one that ends before it leaves cels that the directory has lost.
    if (archive.read && cel_count > 0) {
        const uint64_t last = uint64_t{cel_bank} + get32(cels.at + (cel_count - 1) * kCelEntrySize + kCelKeySize);
        const uint64_t length = stream_length(archive, base + last, base + title1);
        if (length && last + length < title1) *missing |= kCelDirectoryDamaged;
    }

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
    if (!probe_stream(archive, base, 0, reinterpret_cast<const uint8_t*>("QP")) ||
        !probe_stream(archive, base, cel_bank, reinterpret_cast<const uint8_t*>("QP")))
        return "the archive's regions do not start where the fixed stream table says";
    for (unsigned i = kBackground; i < kFixedFields; ++i) {
        if (i != kCelBank && !probe_stream(archive, base, get32(fixed.at + 4 * i), kStreamHeader))
            return "a stream of the fixed stream table does not start where it says";
    }
    for (unsigned i = 0; i < kMenuLines; ++i) {
        const uint32_t v = get32(out->offsets + 4 * i);
        if (v && !probe_stream(archive, base, v, kStreamHeader)) return "an item's stream does not start where its offset says";
    }
    for (unsigned i = 0; i < cel_count; ++i) {
        const uint32_t v = get32(cels.at + i * kCelEntrySize + kCelKeySize);
        if (!probe_stream(archive, base, uint64_t{cel_bank} + v, kStreamHeader))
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
    if (clear_winner(b, 2 * std::size(kButtonLooks), 6)) {
        out->buttons = image + b.best_at;
        out->buttons_size = kButtonStoreSize;
    } else {
        *missing |= kMissingButtons;
    }
    std::vector<Range> unclear;
    // A font or button store damaged in part still scores well where it lies.
    if (!out->font && f.best_at >= 0 && f.best >= kFontScoreMax / 2) unclear.push_back({image + f.best_at, kFontSize});
    if (!out->buttons && b.best_at >= 0 && b.best >= std::size(kButtonLooks))
        unclear.push_back({image + b.best_at, kButtonStoreSize});
    find_screen_pieces(image, size, out, missing, unclear);
    return nullptr;
}

const char* issue_data_find(const uint8_t* image, size_t size, const ArchiveProbe& archive, IssueData* out,
                            unsigned* missing) {
    *missing = 0;
    if (!issue_has_directory(image, size)) return issue_data_locate(image, size, archive, out, missing);
    if (const char* why = issue_data_open(image, size, out)) return why;
    for (unsigned i = 0; i < out->cel_count; ++i)
        if (!cel_key_fits(cel_entry(*out, i))) *missing |= kCelDirectoryDamaged;
    return nullptr;
}
