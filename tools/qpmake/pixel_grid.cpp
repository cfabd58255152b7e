/*
 * Reads a hand-written text grid, checks it line by line and turns it into indexed pixels for a
 * full-screen picture or a cel. Both converters start with the same parse, which leaves a list of
 * colours and one colour index per cell. They then build a table from colour index to palette
 * entry: the picture gives its colours free entries of a new palette, the cel looks for the
 * nearest entry of a given one. One shared step enlarges the cells through that table. No state
 * outlives a call, and the output is assigned after the checks have passed.
 */
#include "tools/qpmake/pixel_grid.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <sstream>

#include "tools/qpmake/image_files.h"
#include "tools/qpmake/png_import.h"

namespace {

// The trailing space belongs to the mark. sizeof also counts the closing NUL, so comparisons take
// sizeof - 1, which is 7 bytes.
constexpr char kMark[] = "pixels ";
// With the width held to 640 as well, the largest product is 640 x 640 = 409,600, which an
// unsigned holds.
constexpr unsigned kMaxScale = 640;
constexpr double kFarDistance = 48.0;  // in 8-bit RGB, as for a PNG cel

struct Colour {
    bool see_through = false;
    uint8_t rgb[3] = {};
};

// After a successful parse `letters` and `colours` run in parallel, and `cells` holds width x
// height indices, row by row, each below colours.size().
struct Grid {
    unsigned width = 0, height = 0, scale = 1;
    std::vector<char> letters;              // in the order listed
    std::vector<Colour> colours;            // one a letter
    std::vector<uint8_t> cells;             // width x height, the index into `colours`
    unsigned output_width() const { return width * scale; }
    unsigned output_height() const { return height * scale; }
};

// Returns false so that a check can report and leave in one statement. `line` counts from 1, while
// the parser's index counts from 0, hence the n + 1 at its calls.
bool fail(std::string& error, unsigned line, const std::string& what) {
    error = "line " + std::to_string(line) + ": " + what;
    return false;
}

// The whole string is checked before the first write, so `rgb` is untouched on failure and stoul
// meets nothing but hex digits. In #F0E0A0, k = 1 takes the two characters at 3, "E0", giving 224.
bool parse_hex(const std::string& s, uint8_t rgb[3]) {
    if (s.size() != 7 || s[0] != '#') return false;
    for (size_t i = 1; i < 7; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(s[i]))) return false;
    for (int k = 0; k < 3; ++k) rgb[k] = static_cast<uint8_t>(std::stoul(s.substr(1 + 2 * k, 2), nullptr, 16));
    return true;
}

// One index moves forward through the header, the colour lines, the 'grid' line and the rows. On
// failure `g` may be half filled, so callers drop it.
bool parse(const std::vector<uint8_t>& data, Grid& g, std::string& error) {
    std::string text(data.begin(), data.end());
    std::vector<std::string> lines;
    // The bound is <= so that text after the last newline, even none, makes a line: "ab\n" gives
    // "ab" and an empty one. Empty lines at the end are dropped below, before the rows are
    // counted.
    for (size_t at = 0; at <= text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        at = end + 1;
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    size_t n = 0;
    auto skip = [&] {
        while (n < lines.size() && (lines[n].empty() || lines[n][0] == '#')) ++n;
    };
    skip();
    {
        // A file with no line left reads as an empty header and fails the first test.
        std::istringstream head(n < lines.size() ? lines[n] : "");
        std::string word, size, scale_word;
        char x = 0;
        head >> word >> size;
        std::istringstream dims(size);
        // Reading the height must use up the word: "80x50" ends at the end of the stream, while
        // "80x50z" leaves a letter behind and is refused.
        if (word != "pixels" || !(dims >> g.width >> x >> g.height) || x != 'x' || !dims.eof())
            return fail(error, static_cast<unsigned>(n + 1), "the grid starts with 'pixels WIDTHxHEIGHT [scale N]'");
        if (head >> scale_word) {
            if (scale_word != "scale" || !(head >> g.scale) || g.scale < 1 || g.scale > kMaxScale)
                return fail(error, static_cast<unsigned>(n + 1), "'scale' takes a number from 1 to 640");
        }
        std::string more;
        if (head >> more) return fail(error, static_cast<unsigned>(n + 1), "a word too many: '" + more + "'");
        // Each bound alone first: a width and a scale multiplied could wrap round.
        if (g.width == 0 || g.height == 0 || g.width > 640 || g.height > 480 || g.output_width() > 640 || g.output_height() > 480)
            return fail(error, static_cast<unsigned>(n + 1), "the grid, scaled, must fit 640x480");
        ++n;
    }
    // Maps a byte to its colour index, with -1 for a letter not given. It has 256 slots so that
    // any byte in a row can be looked up.
    int index_of[256];
    std::fill(std::begin(index_of), std::end(index_of), -1);
    // skip() runs before each test of the condition, so comments and blank lines between colours
    // are passed over. It is not used after 'grid', because a row may begin with '#' when that is
    // a colour's letter.
    for (skip(); n < lines.size() && lines[n] != "grid"; ++n, skip()) {
        if (n >= lines.size() || lines[n] == "grid") break;
        std::istringstream in(lines[n]);
        std::string word, letter, value, more;
        in >> word >> letter >> value;
        const unsigned at = static_cast<unsigned>(n + 1);
        if (word != "colour" || letter.size() != 1 || value.empty() || (in >> more))
            return fail(error, at, "a colour is 'colour LETTER #RRGGBB' or 'colour LETTER none'");
        const unsigned char c = static_cast<unsigned char>(letter[0]);
        // This leaves 0x21 to 0x7E, 94 letters, and the next test refuses repeats, so a colour
        // index fits the byte it gets in `cells`.
        if (c <= ' ' || c >= 0x7F) return fail(error, at, "a letter is one printable ASCII character");
        if (index_of[c] >= 0) return fail(error, at, "the letter '" + letter + "' is given twice");
        Colour colour;
        if (value == "none") colour.see_through = true;
        else if (!parse_hex(value, colour.rgb)) return fail(error, at, "'" + value + "' is no colour: write #RRGGBB or none");
        index_of[c] = static_cast<int>(g.colours.size());
        g.letters.push_back(static_cast<char>(c));
        g.colours.push_back(colour);
    }
    if (n >= lines.size()) return fail(error, static_cast<unsigned>(n), "no 'grid' line before the rows");
    if (g.colours.empty()) return fail(error, static_cast<unsigned>(n + 1), "no colours before the grid");
    ++n;
    // Blank lines at the end are already gone; one between rows counts as a row and fails the
    // width test.
    if (lines.size() - n != g.height)
        return fail(error, static_cast<unsigned>(n + 1), std::to_string(lines.size() - n) + " rows; the grid has " +
                                                            std::to_string(g.height));
    g.cells.reserve(size_t{g.width} * g.height);
    for (unsigned row = 0; row < g.height; ++row, ++n) {
        const std::string& line = lines[n];
        const unsigned at = static_cast<unsigned>(n + 1);
        if (line.size() != g.width)
            return fail(error, at, std::to_string(line.size()) + " letters; a row has " + std::to_string(g.width));
        for (size_t col = 0; col < line.size(); ++col) {
            // The cast keeps a byte above 0x7F from becoming a negative index.
            const int k = index_of[static_cast<unsigned char>(line[col])];
            if (k < 0) return fail(error, at, "column " + std::to_string(col + 1) + ": no colour for '" + line.substr(col, 1) + "'");
            g.cells.push_back(static_cast<uint8_t>(k));
        }
    }
    return true;
}

// The grid's pixels at their scale, each the value `of` gives for its colour.
std::vector<uint8_t> scaled(const Grid& g, const std::vector<uint8_t>& of) {
    std::vector<uint8_t> pixels;
    pixels.reserve(size_t{g.output_width()} * g.output_height());
    // Integer division finds the cell: in a grid 80 wide at scale 4, pixel (9, 5) comes from cell
    // 5/4 x 80 + 9/4 = 82.
    for (unsigned y = 0; y < g.output_height(); ++y)
        for (unsigned x = 0; x < g.output_width(); ++x) pixels.push_back(of[g.cells[size_t{y / g.scale} * g.width + x / g.scale]]);
    return pixels;
}

}  // namespace

// Looks at the mark alone; sizes, colours and rows are left to the parser.
bool is_pixel_grid(const std::vector<uint8_t>& data) {
    // The mark on the first line that is not a comment.
    size_t at = 0;
    while (at < data.size() && data[at] == '#') {
        while (at < data.size() && data[at] != '\n') ++at;
        ++at;
    }
    // After a comment without a newline, `at` is one past the end, so it is compared with the size
    // before the subtraction, which would wrap.
    return at < data.size() && data.size() - at >= sizeof kMark - 1 && std::memcmp(data.data() + at, kMark, sizeof kMark - 1) == 0;
}

bool grid_to_picture(const std::vector<uint8_t>& data, bool allow_mode13, const std::vector<uint8_t>& reserved_palette6,
                     std::vector<uint8_t>& pcx, std::string& error) {
    Grid g;
    if (!parse(data, g, error)) return false;
    const bool full = g.output_width() == 640 && g.output_height() == 480;
    const bool small = g.output_width() == 320 && g.output_height() == 200;
    if (!full && !(small && allow_mode13)) {
        error = "a grid of " + std::to_string(g.output_width()) + "x" + std::to_string(g.output_height()) +
                " pixels at its scale; the reader shows 640x480" + (allow_mode13 ? " (or 320x200, in mode 13h)" : "");
        return false;
    }
    // Reserved entries are coloured first and then passed over below. Without a whole 768-byte
    // palette they stay black.
    bool reserved[256] = {};
    for (uint8_t r : kReservedColours) reserved[r] = true;
    uint8_t palette8[768] = {};
    for (unsigned i = 0; i < 256; ++i)
        if (reserved[i] && reserved_palette6.size() == 768)
            for (int k = 0; k < 3; ++k) palette8[3 * i + k] = widen(reserved_palette6[3 * i + k]);
    std::vector<uint8_t> entry_of;
    unsigned next = 0;
    for (const Colour& c : g.colours) {
        while (next < 256 && reserved[next]) ++next;
        if (next == 256) {
            error = "more colours than the palette has entries free (241)";
            return false;
        }
        // A picture shows every pixel: a see-through colour is black on the screen.
        for (int k = 0; k < 3; ++k) palette8[3 * next + k] = c.see_through ? 0 : c.rgb[k];
        // Moving `next` on gives two letters different entries even when they have the same
        // colour.
        entry_of.push_back(static_cast<uint8_t>(next++));
    }
    pcx = pcx_file(g.output_width(), g.output_height(), scaled(g, entry_of), palette8);
    return true;
}

bool grid_to_cel(const std::vector<uint8_t>& data, const std::vector<uint8_t>& palette6, std::vector<uint8_t>& cel,
                 std::string& error, std::vector<std::string>& far) {
    far.clear();
    Grid g;
    if (!parse(data, g, error)) return false;
    CelPalette palette;
    if (!cel_palette(palette6, palette, error)) return false;
    std::vector<uint8_t> entry_of;
    // Works by colour, not by pixel, so a far colour is named once however often the grid uses it,
    // and also when no cell uses it.
    for (size_t k = 0; k < g.colours.size(); ++k) {
        const Colour& c = g.colours[k];
        if (c.see_through) {
            entry_of.push_back(0);
            continue;
        }
        long best;
        const unsigned best_entry = nearest_cel_entry(palette, c.rgb, best);
        entry_of.push_back(static_cast<uint8_t>(best_entry));
        // `best` is a squared distance. A difference of 28 in each channel gives 2352, whose root
        // is about 48.5, and is named; 27 gives about 46.8 and is not.
        if (std::sqrt(static_cast<double>(best)) > kFarDistance)
            far.push_back("colour '" + std::string(1, g.letters[k]) + "' " + colour_text(c.rgb) +
                          " lands far from the background palette: it becomes " + colour_text(palette.rgb + 3 * best_entry) +
                          " (entry " + std::to_string(best_entry) + ")");
    }
    cel = cel_start(g.output_width(), g.output_height(), palette6);
    const std::vector<uint8_t> pixels = scaled(g, entry_of);
    cel.insert(cel.end(), pixels.begin(), pixels.end());
    return true;
}
