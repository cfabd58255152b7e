/*
 * Decodes a PNG to RGBA and turns it into either an 8-bit PCX or a cel. Both ways share the
 * decoder, which bounds the inflated data and the dimensions before it takes pixel memory. The
 * picture path lets libimagequant choose and dither the colours, then moves its indices onto the
 * palette entries that are free. The cel path has a fixed palette, so it looks up the nearest
 * entry for each colour, without dithering, and gathers messages for colours that moved far. The
 * palette helpers have external linkage; cel_palette must fill a CelPalette before
 * nearest_cel_entry searches it.
 */
#include "tools/qpmake/png_import.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <libimagequant.h>
#include <png.h>
#include <set>
#include <zlib.h>

#include "data/colours.h"
#include "tools/qpmake/art.h"
#include "tools/qpmake/image_files.h"

// The array below is written out element by element. A colour added to either source list stops
// the build here instead of being left unreserved.
static_assert(std::size(kReaderColours) + std::size(kArtCursorColours) == std::size(kReservedColours));
const uint8_t kReservedColours[15] = {
    kReaderColours[0], kReaderColours[1], kReaderColours[2],    kReaderColours[3],    kReaderColours[4],
    kReaderColours[5], kReaderColours[6], kReaderColours[7],    kReaderColours[8],    kReaderColours[9],
    kArtCursorColours[0], kArtCursorColours[1], kArtCursorColours[2], kArtCursorColours[3], kArtCursorColours[4]};

namespace {

constexpr unsigned kMaxWidth = 640, kMaxHeight = 480;
constexpr double kFarDistance = 48.0;  // in 8-bit RGB: a step the eye sees at once
constexpr size_t kMaxFarColours = 20;  // named one by one; the rest are counted

struct Rgba {
    unsigned width = 0, height = 0;
    std::vector<uint8_t> px;  // 4 bytes a pixel
};

// PNG stores its numbers with the high byte first: 00 00 02 80 is 640. Widening before the shift
// keeps a first byte of 0x80 or more out of an int's sign bit.
uint32_t be32(const uint8_t* p) { return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]; }

// The image data of a PNG inflated as far as the picture can need it, and no further: a few
// megabytes that inflate to gigabytes are refused after the first ones, as the PCX path
// stops at the bytes a picture can hold. The inflated bytes are only counted.
bool image_data_fits(const std::vector<uint8_t>& data, std::string& error) {
    // 33 bytes are the 8-byte signature and a whole IHDR chunk, so the fixed offsets read below
    // lie inside the data.
    if (data.size() < 33 || std::memcmp(data.data() + 12, "IHDR", 4) != 0) return true;  // libpng says what is wrong
    const uint32_t width = be32(&data[16]), height = be32(&data[20]);
    const unsigned depth = data[24], type = data[25], interlaced = data[28];
    // A size out of range is left to the decoder, which refuses it with its own message. Past this
    // line `need` stays small.
    if (width == 0 || height == 0 || width > kMaxWidth || height > kMaxHeight) return true;
    const unsigned channels = type == 2 ? 3 : type == 4 ? 2 : type == 6 ? 4 : 1;
    // At 640 pixels of 8-bit RGB a row is 1920 bytes and its filter byte, 1921; 480 rows need
    // 922,080.
    const uint64_t row = (uint64_t{width} * channels * depth + 7) / 8 + 1;  // a filter byte a row
    // Interlaced, the seven passes' rows each carry a filter byte and round up their own width.
    const uint64_t need = interlaced ? 2 * row * height + 7 * (height + 8) * 2 : row * height;
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return true;
    std::vector<uint8_t> sink(1 << 16);
    uint64_t total = 0;
    int result = Z_OK;
    // Starts after the signature. A chunk has 12 bytes besides its data (length, type, CRC), and
    // the loop's test keeps the subtraction below from wrapping.
    for (size_t at = 8; at + 12 <= data.size() && result == Z_OK;) {
        const uint32_t length = be32(&data[at]);
        if (length > data.size() - at - 12) break;
        if (std::memcmp(&data[at + 4], "IDAT", 4) == 0) {
            // The IDAT chunks together hold one zlib stream, so `z` is carried from chunk to chunk
            // and just its input is replaced.
            z.next_in = const_cast<uint8_t*>(&data[at + 8]);
            z.avail_in = length;
            while (z.avail_in > 0 && result == Z_OK) {
                z.next_out = sink.data();
                z.avail_out = static_cast<unsigned>(sink.size());
                result = inflate(&z, Z_NO_FLUSH);
                total += sink.size() - z.avail_out;
                if (total > need) break;
                // zlib reports this when it can make no progress with what it has. The stream is
                // not broken, so the result is reset and the next chunk goes on.
                if (result == Z_BUF_ERROR) {
                    result = Z_OK;
                    break;
                }
            }
        }
        if (total > need) break;
        at += 12 + size_t{length};
    }
    inflateEnd(&z);
    // A stream that broke off or was damaged before passing the limit also returns true; libpng
    // then reports the damage.
    if (total <= need) return true;
    error = "its image data inflates to more than the " + std::to_string(need) + " bytes a " + std::to_string(width) +
            "x" + std::to_string(height) + " picture can need";
    return false;
}

// Decodes with libpng's simplified reader; the size is checked from the header before any
// pixel memory is taken.
bool decode(const std::vector<uint8_t>& data, Rgba& out, std::string& error) {
    if (!image_data_fits(data, error)) return false;
    png_image image;
    // libpng requires the structure zeroed and its version set before the first call.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data.data(), data.size())) {
        error = std::string("a damaged PNG: ") + image.message;
        return false;
    }
    if (image.width > kMaxWidth || image.height > kMaxHeight) {
        error = "a " + std::to_string(image.width) + "x" + std::to_string(image.height) + " PNG, larger than the screen";
        // The begun read holds libpng's own state, which has to be released when the picture is
        // given up before the final read.
        png_image_free(&image);
        return false;
    }
    // Asking for RGBA brings grey, palette and RGB files to one layout. It has to be set before
    // PNG_IMAGE_SIZE, which depends on the format.
    image.format = PNG_FORMAT_RGBA;
    out.width = image.width;
    out.height = image.height;
    out.px.assign(PNG_IMAGE_SIZE(image), 0);
    if (!png_image_finish_read(&image, nullptr, out.px.data(), 0, nullptr)) {
        error = std::string("a damaged PNG: ") + image.message;
        png_image_free(&image);
        return false;
    }
    return true;
}


}  // namespace

bool is_png(const std::vector<uint8_t>& data) {
    return data.size() >= 8 && std::memcmp(data.data(), "\x89PNG\r\n\x1A\n", 8) == 0;
}

// Makes the pixels opaque, quantises to as many colours as there are free entries, then renumbers
// the result. Keeping that colour count and `entries` the same length is what makes the
// renumbering stay in range.
bool png_to_picture(const std::vector<uint8_t>& png, bool allow_mode13, bool keep_reserved,
                    const std::vector<uint8_t>& reserved_palette6, std::vector<uint8_t>& pcx, std::string& error,
                    std::string& note) {
    note.clear();
    Rgba image;
    if (!decode(png, image, error)) return false;
    const bool full = image.width == 640 && image.height == 480, small = image.width == 320 && image.height == 200;
    if (!full && !(small && allow_mode13)) {
        error = "a " + std::to_string(image.width) + "x" + std::to_string(image.height) + " PNG; the reader shows 640x480" +
                (allow_mode13 ? " (or 320x200, in mode 13h)" : "");
        return false;
    }
    size_t transparent = 0;
    // Index 3 is the first pixel's alpha. Partly transparent pixels count too, and setting alpha
    // to 255 before quantising keeps colours from being spent on degrees of transparency.
    for (size_t i = 3; i < image.px.size(); i += 4) {
        transparent += image.px[i] < 255;
        image.px[i] = 255;  // the screen has no transparency
    }
    if (transparent)
        note = std::to_string(transparent) + " of its pixels are transparent, and the screen has none: they show in "
               "their own colour, mostly black";
    bool free_entry[256];
    std::fill(std::begin(free_entry), std::end(free_entry), true);
    if (keep_reserved)
        for (uint8_t r : kReservedColours) free_entry[r] = false;
    // Position k holds the palette entry that the quantiser's colour k will get.
    std::vector<uint8_t> entries;
    for (unsigned i = 0; i < 256; ++i)
        if (free_entry[i]) entries.push_back(static_cast<uint8_t>(i));

    liq_attr* attr = liq_attr_create();
    liq_set_max_colors(attr, static_cast<int>(entries.size())); liq_set_speed(attr, 10);
    // The library reads straight from image.px, so that buffer must stay in place and unchanged
    // until liq_image_destroy.
    liq_image* input = liq_image_create_rgba(attr, image.px.data(), static_cast<int>(image.width),
                                             static_cast<int>(image.height), 0);
    liq_result* result = nullptr;
    if (!input || liq_image_quantize(input, attr, &result) != LIQ_OK) {
        error = "the PNG could not be reduced to 256 colours";
        if (input) liq_image_destroy(input);
        liq_attr_destroy(attr);
        return false;
    }
    liq_set_dithering_level(result, 1.0f);
    std::vector<uint8_t> quantised(size_t{image.width} * image.height);
    liq_write_remapped_image(result, input, quantised.data(), quantised.size());
    // Read after the remapping, which can still adjust the palette. It belongs to `result` and so
    // is copied out before that is destroyed.
    const liq_palette* found = liq_get_palette(result);
    uint8_t palette8[768] = {};
    for (unsigned i = 0; i < 256; ++i)
        if (!free_entry[i] && reserved_palette6.size() == 768)
            for (int k = 0; k < 3; ++k) palette8[3 * i + k] = widen(reserved_palette6[3 * i + k]);
    for (unsigned i = 0; i < found->count && i < entries.size(); ++i) {
        uint8_t* p = palette8 + 3 * entries[i];
        p[0] = found->entries[i].r;
        p[1] = found->entries[i].g;
        p[2] = found->entries[i].b;
    }
    // Were the first free entries 10, 11 and 12, index 2 would become 12.
    for (auto& px : quantised) px = entries[px];
    liq_result_destroy(result);
    liq_image_destroy(input);
    liq_attr_destroy(attr);
    pcx = pcx_file(image.width, image.height, quantised, palette8);
    return true;
}

// Repeating the top two bits at the bottom reaches both ends of the range: 0 gives 0, 32 gives 130
// and 63 gives 255. A plain shift would stop at 252. The input must be at most 63.
uint8_t widen(uint8_t v6) { return static_cast<uint8_t>(v6 << 2 | v6 >> 4); }

std::string colour_text(const uint8_t* c) {
    char s[16];
    std::snprintf(s, sizeof s, "#%02X%02X%02X", c[0], c[1], c[2]);
    return s;
}

bool cel_palette(const std::vector<uint8_t>& palette6, CelPalette& out, std::string& error) {
    if (palette6.size() != 768) {
        error = "no background palette to map the cel to";
        return false;
    }
    for (bool& r : out.reserved) r = false;
    for (uint8_t r : kReservedColours) out.reserved[r] = true;
    // Reserved entries are widened too, because an exact match with one of them is allowed.
    for (unsigned i = 0; i < 768; ++i) out.rgb[i] = widen(palette6[i]);
    return true;
}

// Entry 0 is left out because it means see-through in a cel, so an opaque black must find another
// entry. On a tie the lowest entry wins.
unsigned nearest_cel_entry(const CelPalette& p, const uint8_t rgb[3], long& distance) {
    long best = -1;
    unsigned best_entry = 1;
    for (unsigned e = 1; e < 256; ++e) {
        const uint8_t* q = p.rgb + 3 * e;
        const long dr = rgb[0] - q[0], dg = rgb[1] - q[1], db = rgb[2] - q[2];
        const long d = dr * dr + dg * dg + db * db;
        if (p.reserved[e] && d != 0) continue;
        // A negative `best` means no candidate yet. The largest squared distance, 3 x 255 x 255 =
        // 195,075, fits a long.
        if (best < 0 || d < best) {
            best = d;
            best_entry = e;
        }
    }
    distance = best;
    return best_entry;
}

bool png_to_cel(const std::vector<uint8_t>& png, const std::vector<uint8_t>& palette6, std::vector<uint8_t>& cel,
                std::string& error, std::vector<std::string>& far) {
    far.clear();
    Rgba image;
    if (!decode(png, image, error)) return false;
    CelPalette palette;
    if (!cel_palette(palette6, palette, error)) return false;
    cel = cel_start(image.width, image.height, palette6);
    const size_t size = size_t{image.width} * image.height;
    std::set<uint32_t> told;  // each far colour once
    size_t untold = 0;
    // No 24-bit colour equals this start value, so the first opaque pixel goes through the search.
    uint32_t last_colour = 0xFFFFFFFF;
    uint8_t last_entry = 0;
    for (size_t i = 0; i < size; ++i) {
        const uint8_t* c = &image.px[4 * i];
        // Alpha 128 and above counts as opaque, in the pixel's own colour. A transparent pixel
        // leaves the remembered colour alone, so a run can go on after a gap.
        if (c[3] < 128) {
            cel.push_back(0);
            continue;
        }
        const uint32_t colour = uint32_t{c[0]} << 16 | uint32_t{c[1]} << 8 | c[2];
        if (colour == last_colour) {  // runs of one colour are the common case
            cel.push_back(last_entry);
            continue;
        }
        long best;
        const unsigned best_entry = nearest_cel_entry(palette, c, best);
        last_colour = colour;
        last_entry = static_cast<uint8_t>(best_entry);
        cel.push_back(last_entry);
        if (std::sqrt(static_cast<double>(best)) <= kFarDistance || told.count(colour)) continue;
        // A colour past the twentieth still goes into `told`, so `untold` counts colours and not
        // pixels: 23 far colours give 20 messages and "and 3 more".
        if (told.size() >= kMaxFarColours) {
            ++untold;
            told.insert(colour);
            continue;
        }
        told.insert(colour);
        far.push_back("colour " + colour_text(c) + " lands far from the background palette: it becomes " +
                      colour_text(palette.rgb + 3 * best_entry) + " (entry " + std::to_string(best_entry) + ")");
    }
    if (untold) far.push_back("and " + std::to_string(untold) + " more colours far from the background palette");
    return true;
}
