/*
 * Judges an issue's sources before they are packed and reports problems, with a place in the
 * manifest or text where one is known, into a shared Diagnostics. check_structure holds the rules
 * that the tables and buffers depend on; pack_issue calls it without places, and check_sources
 * calls it first with them. check_sources then goes through required entries, binary files, the
 * music texts, the contents and the articles, carrying sources, places and diagnostics in one
 * Checker. Most checks return early for a source whose reading failed, and several rely on an
 * earlier check having passed, so their order and guards matter.
 */
#include "tools/qpmake/check.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>

#include "data/layout.h"
#include "data/text_format.h"
#include "music/s3m.h"
#include "music/s3m_format.h"
#include "pc/cwi2.h"
#include "tools/qpmake/art.h"

using namespace layout;

namespace {

// The run-length coded pixels begin behind this header, and the palette block lies at the very end
// of the file, so the coded data is what remains between the two.
constexpr uint32_t kPcxHeader = 128;
constexpr uint32_t kPcxPaletteBlock = 769;  // the 0Ch mark and 768 bytes
constexpr uint32_t kCelHeader = kCelHeaderSize;
constexpr uint32_t kIntroSize = 153600;
constexpr unsigned kMusicLines = 20;

// Masks to the low eight bits and pads to two digits, so 0x0C gives "0Ch" and the result fits the
// small buffer.
std::string hex_byte(unsigned b) {
    char s[8];
    std::snprintf(s, sizeof s, "%02Xh", b & 0xFF);
    return s;
}

// What a file is by its first bytes: a picture, a module or a recording of a known kind.
std::string known_kind(const std::vector<uint8_t>& d) {
    // The length is tested before the bytes are compared, so a short or empty file simply does not
    // match. A magic is measured with strlen and therefore cannot contain a zero byte.
    auto starts = [&](const char* magic, size_t at = 0) {
        const size_t n = std::strlen(magic);
        return d.size() >= at + n && std::memcmp(d.data() + at, magic, n) == 0;
    };
    if (starts("\x89PNG")) return "a PNG picture";
    if (starts("GIF8")) return "a GIF picture";
    if (starts("\xFF\xD8\xFF")) return "a JPEG picture";
    if (starts("RIFF") && starts("WAVE", 8)) return "a WAV recording";
    if (starts("Extended Module: ")) return "an XM module";
    if (starts("IMPM")) return "an IT module";
    // This mark sits at byte 1080 and not at the start, so a file needs at least 1084 bytes to be
    // recognised by it.
    if (starts("M.K.", 1080)) return "a MOD module";
    if (starts(s3m::kModuleSignature, s3m::kSignature)) return "an S3M module";
    if (starts("MZ")) return "a DOS program";
    return "";
}

// Looks at the first 512 bytes. Codes below 09h and from 0Eh to 1Fh rule text out, while bytes
// from 80h up pass, because CWI-2 letters and the menu's marks lie there. An empty file is not
// text.
bool looks_like_text(const std::vector<uint8_t>& d) {
    bool text = !d.empty();
    for (size_t i = 0; i < d.size() && i < 512; ++i)
        if (d[i] < 0x09 || (d[i] > 0x0D && d[i] < 0x20)) text = false;
    return text;
}

// What a file looks like when it is not what it should be, for the hint.
std::string looks_like(const std::vector<uint8_t>& d) {
    // The longer signatures go first and the weak ones after them: two letters "BM" could also
    // begin a text, so that hint is worded as a guess. An empty string means nothing was
    // recognised, and the callers then leave this part out of the hint.
    std::string kind = known_kind(d);
    if (!kind.empty()) return "it is " + kind;
    if (d.size() >= 2 && d[0] == 'B' && d[1] == 'M') return "it looks like a BMP picture";
    if (!d.empty() && d[0] == 0x0A && d.size() > kPcxHeader) return "it is a PCX picture";
    if (d.size() >= 2 && d[0] == 0x19 && d[1] == 0x91) return "it is a cel";
    if (looks_like_text(d)) return "it is text";
    return "";
}

// Bundles what the checks share. It holds references, so the sources, the places and the
// diagnostics must outlive it; check_sources makes one on its stack for a single run.
struct Checker {
    const IssueSources& s;
    const SourcePlaces& places;
    Diagnostics& d;
    // For problems of a whole source: the message is prefixed with the source's name and placed at
    // the word that gave it. Problems inside a text file call report_error directly with their own
    // line and column.
    void error(const SourcePlace& p, const std::string& message, const std::string& hint = "") {
        report_error(d, p.at, p.name + ": " + message, hint);
    }
    void warning(const SourcePlace& p, const std::string& message, const std::string& hint = "") {
        report_warning(d, p.at, p.name + ": " + message, hint);
    }
};

// A full-screen picture: an 8-bit, one-plane PCX with as many bytes a line as pixels, the
// resolution field that selects its mode, and the 256-colour palette at its end.
// A binary source of no bytes at all: said so, not taken for a file of another kind.
bool empty_file(Checker& c, const SourcePlace& p, const std::vector<uint8_t>& data) {
    // Returns true when it has reported the problem, so that the caller stops there. A source that
    // failed to read, or one named "art:...", is passed over and gives false, which leaves the
    // decision to the caller's own tests.
    if (!data.empty() || p.failed || p.name.rfind("art:", 0) == 0) return false;
    c.error(p, "an empty file (0 bytes)", "it was saved or copied empty: save it again");
    return true;
}

// Findings that make the later tests meaningless return at once; the others clear `ok` and go on,
// so that one run can name several faults of a header. The pixel data is decoded at the end, and
// then for a header without complaints.
void check_pcx(Checker& c, const SourcePlace& p, const std::vector<uint8_t>& data, bool allow_mode13) {
    if (p.failed || empty_file(c, p, data)) return;
    const std::string sizes = allow_mode13 ? "640x480 (or 320x200, shown in mode 13h)" : "640x480";
    // The size test comes first because everything below indexes the header and the palette block
    // without further checks: 128 + 769 = 897 bytes is the least that holds both.
    if (data.size() < kPcxHeader + kPcxPaletteBlock || data[0] != 0x0A) {
        std::string what = looks_like(data);
        c.error(p, "not a PCX picture", what.empty() ? "give an 8-bit PCX or a PNG of " + sizes : what + "; give an 8-bit PCX or a PNG of " + sizes);
        return;
    }
    const unsigned bits = data[3], planes = data[65];
    // The header stores the first and last coordinate, so 0 to 639 is 639 - 0 + 1 = 640 pixels. A
    // last coordinate below the first gives 0 or a huge unsigned number, and the size test below
    // refuses both.
    const unsigned width = get16(&data[8]) - get16(&data[4]) + 1u, height = get16(&data[10]) - get16(&data[6]) + 1u;
    const unsigned per_line = get16(&data[66]), resolution = get16(&data[12]);
    bool ok = true;
    if (data[2] != 1) {
        c.error(p, "a PCX that is not run-length coded");
        ok = false;
    }
    if (bits != 8 || planes != 1) {
        c.error(p, "a " + std::to_string(bits * planes) + "-bit PCX (" + std::to_string(bits) + " bits, " +
                       std::to_string(planes) + (planes == 1 ? " plane)" : " planes)"),
                "the reader shows 256-colour pictures: 8 bits, one plane");
        return;
    }
    const bool full = width == 640 && height == 480, small = width == 320 && height == 200;
    if (!full && !(small && allow_mode13)) {
        c.error(p, "a " + std::to_string(width) + "x" + std::to_string(height) + " picture", "the reader shows " + sizes);
        return;
    }
    if (per_line != width) {
        c.error(p, std::to_string(per_line) + " bytes a line for " + std::to_string(width) + " pixels",
                "the reader takes the pixels one after another, so a line holds exactly its pixels");
        ok = false;
    }
    // The comma joins the report and `ok = false` into one statement, so both depend on the
    // condition without braces. Splitting them into two lines would clear `ok` for good pictures
    // too.
    if (full && resolution != 640)
        c.error(p, "resolution field " + std::to_string(resolution) + " would show it in mode 13h",
                "a 640x480 picture has 640 there"), ok = false;
    // A small picture is refused for the one value that selects the large mode; other values pass,
    // since they do not lead to 640x480.
    if (small && resolution == 640)
        c.error(p, "resolution field 640 would show a 320x200 picture in the 640x480 mode", "write 320 there"), ok = false;
    if (data[data.size() - kPcxPaletteBlock] != 0x0C) {
        c.error(p, "no 256-colour palette at its end", "the last 769 bytes are the mark 0Ch and the palette");
        ok = false;
    }
    // A run-length coded pixel takes at most two bytes, a count and a value, so twice the pixel
    // count plus 4096 bytes of slack bounds a sensible file. For 640x480 that is 614,400 + 4,096 +
    // 897 = 619,393 bytes.
    const uint64_t pixels = uint64_t{width} * height;
    if (data.size() > kPcxHeader + kPcxPaletteBlock + 2 * pixels + 4096) {
        c.error(p, std::to_string(data.size()) + " bytes, more than any " + std::to_string(width) + "x" +
                       std::to_string(height) + " picture needs");
        return;
    }
    if (!ok) return;
    // Counts pixels without storing them. A byte from C0h up carries a run length in its low six
    // bits and is followed by the value, which the extra step skips: C5h 07h adds five pixels. A
    // run length of 0 counts as one. Counting stops once the picture is full, so surplus bytes are
    // not reported.
    uint64_t decoded = 0;
    const size_t end = data.size() - kPcxPaletteBlock;
    for (size_t i = kPcxHeader; i < end && decoded < pixels; ++i) {
        if (data[i] >= 0xC0) {
            decoded += data[i] & 0x3F ? data[i] & 0x3F : 1;
            ++i;
        } else {
            ++decoded;
        }
    }
    if (decoded < pixels)
        c.error(p, "its data ends after " + std::to_string(decoded) + " of " + std::to_string(pixels) + " pixels");
}

// The buttons are part of the background: the reader draws a button itself only to show it
// pressed or released as a page or a screen needs, so back, quit and colour show only as the
// background has them. A plain area where a button lies shows no button there.
void check_button_bar(Checker& c, const SourcePlace& p, const std::vector<uint8_t>& data) {
    // Needs a picture that check_pcx has accepted, since it takes 640 bytes a row for granted and
    // subtracts the palette block from the size. It decodes rows 429 to 463, which are the pixels
    // from 274,560 up to but not including 296,960.
    constexpr unsigned kTop = 429, kRows = 35;
    std::vector<uint8_t> bar(size_t{640} * kRows);
    uint64_t at = 0;
    const uint64_t first = uint64_t{640} * kTop, last = first + bar.size();
    const size_t end = data.size() - kPcxPaletteBlock;
    // Decodes as check_pcx does, but keeps the values. Pixels above the bar are merely counted,
    // because the coding has no row index to jump to, and decoding ends with the bar's last pixel.
    for (size_t i = kPcxHeader; i < end && at < last; ++i) {
        unsigned count = 1;
        uint8_t value = data[i];
        if (data[i] >= 0xC0) {
            count = data[i] & 0x3F ? data[i] & 0x3F : 1;
            value = i + 1 < end ? data[++i] : 0;
        }
        // A run may begin above the bar and reach into it, so the position is tested for each
        // pixel and not once for the run.
        for (; count > 0 && at < last; --count, ++at)
            if (at >= first) bar[at - first] = value;
    }
    // The names go by position with the entries of kButtonLooks; changing the order of one list
    // without the other would put wrong names in the warning.
    static const char* const kNames[] = {"previous", "next", "back", "music", "save", "quit", "colour"};
    std::string plain;
    for (unsigned b = 0; b < 7; ++b) {
        const ButtonLook& look = kButtonLooks[b];
        bool one_colour = true;
        // Compares the button's area with its own top-left pixel and stops at the first
        // difference. The plain areas are gathered into one warning, so a background without a bar
        // gives one message and not seven.
        for (unsigned y = 0; y < kRows && one_colour; ++y)
            for (unsigned x = look.x; x < look.x + look.width && one_colour; ++x)
                one_colour = bar[y * 640 + x] == bar[look.x];
        if (one_colour) plain += std::string(plain.empty() ? "" : ", ") + kNames[b];
    }
    if (!plain.empty())
        c.warning(p, "the button bar's place is plain where these buttons lie: " + plain +
                         "; the reader draws no button there until one is pressed",
                  "draw the bar on the background: seven buttons 35 pixels tall from y 429, at x 62, 138, 203, "
                  "271, 338, 424 and 499, as docs/ISSUE-SOURCES.md shows");
}

// A cel, or a button image: the 800-byte header with width and height, then the pixels.
bool cel_layout(const uint8_t* data, size_t size, unsigned& width, unsigned& height, std::string& why) {
    // The mark is read as a little-endian word, so 9119h is the bytes 19h 91h that looks_like
    // tests. Width and height are written once the mark has been accepted. Whether the pixels are
    // complete is left to the callers, because a cel must fill its file exactly while a button
    // image lies inside a larger store.
    if (size < kCelHeader || get16(data) != 0x9119) {
        why = "not in the cel layout";
        return false;
    }
    width = get16(data + 2);
    height = get16(data + 4);
    if (width == 0 || height == 0) {
        why = "a cel of " + std::to_string(width) + "x" + std::to_string(height) + " pixels";
        return false;
    }
    return true;
}

void check_cel(Checker& c, const SourcePlace& p, const std::vector<uint8_t>& data) {
    if (p.failed || empty_file(c, p, data)) return;
    unsigned width = 0, height = 0;
    std::string why;
    if (!cel_layout(data.data(), data.size(), width, height, why)) {
        std::string what = looks_like(data);
        c.error(p, why, (what.empty() ? "" : what + "; ") +
                            std::string("a cel is an 800-byte header (mark 9119h, width, height, palette), then the pixels"));
        return;
    }
    // The branches depend on each other: the length is compared for a size that fits the screen,
    // and the pixels are scanned once the length is exact. A 32x16 cel, for example, must have 800
    // + 512 = 1,312 bytes.
    if (width > 640 || height > 480)
        c.error(p, "a cel of " + std::to_string(width) + "x" + std::to_string(height) + " pixels", "the screen is 640x480");
    else if (data.size() != kCelHeader + size_t{width} * height)
        c.error(p, std::to_string(data.size()) + " bytes; a " + std::to_string(width) + "x" + std::to_string(height) +
                       " cel holds " + std::to_string(kCelHeader + size_t{width} * height));
    else if (std::all_of(data.begin() + kCelHeader, data.end(), [](uint8_t v) { return v == 0; }))
        c.warning(p, "no pixel of the cel shows: every one is 0, which the reader leaves transparent",
                  "a PNG cel's pixels less than half opaque become 0: make the ones to be seen opaque");
}

void check_buttons(Checker& c, const SourcePlace& p, const std::vector<uint8_t>& data) {
    if (p.failed) return;
    // The exact size comes first, because the offsets from kButtonLooks are then applied to the
    // store's bytes and subtracted from its size.
    if (data.size() != kButtonStoreSize) {
        c.error(p, std::to_string(data.size()) + " bytes; the button store holds its fourteen images in " +
                       std::to_string(kButtonStoreSize));
        return;
    }
    for (const auto& look : kButtonLooks) {
        for (uint32_t offset : {look.released, look.pressed}) {
            unsigned width = 0, height = 0;
            std::string why;
            const bool ok = cel_layout(data.data() + offset, data.size() - offset, width, height, why);
            // A valid header is not enough: the image must have the very size the table gives for
            // this button, and its last pixel must lie inside the store. The offset is put in the
            // message because the store has no names for its images.
            if (!ok || width != look.width || height != kButtonHeight ||
                offset + kCelHeader + size_t{width} * height > data.size()) {
                char at[16];
                std::snprintf(at, sizeof at, "%04Xh", offset);
                c.error(p, std::string("the image at ") + at + " is not a " + std::to_string(look.width) + "x" +
                               std::to_string(kButtonHeight) + " image in the cel layout");
            }
        }
    }
}

// A module: an S3M file that the player's loader takes, within its size limit, whose tables
// and samples lie inside the file.
void check_module(Checker& c, const SourcePlace& p, const std::vector<uint8_t>& data) {
    if (p.failed || empty_file(c, p, data)) return;
    // The size test also covers the fixed header fields read further down, so they need no tests
    // of their own.
    if (data.size() < s3m::kHeaderSize || std::memcmp(data.data() + s3m::kSignature, s3m::kModuleSignature, 4) != 0) {
        std::string what = looks_like(data);
        c.error(p, "not an S3M module", what.empty() ? "the player plays S3M modules" : what + "; the player plays S3M modules only");
        return;
    }
    if (data.size() > kMaxModuleSize) {
        c.error(p, std::to_string(data.size()) + " bytes, more than the player's " + std::to_string(kMaxModuleSize) + " bytes");
        return;
    }
    // Runs the player's own loader, which works on global state. That state is emptied after
    // success and failure alike, so the check leaves no module behind; a module loaded before the
    // check does not survive it.
    const bool loads = load_module_bytes(data.data(), data.size());
    module_image.clear();
    module_present = false;
    if (!loads) {
        c.error(p, "the player's loader refuses it");
        return;
    }
    const uint32_t orders = get16(&data[s3m::kOrderCount]), instruments = get16(&data[s3m::kInstrumentCount]),
                   patterns = get16(&data[s3m::kPatternCount]);
    // The order list has one byte an entry, and behind it come two-byte parapointers, first for
    // the instruments and then for the patterns. The 64-bit sum is compared with the file size
    // before either table is read.
    const uint64_t tables = uint64_t{s3m::kOrders} + orders + 2u * instruments + 2u * patterns;
    if (tables > data.size()) {
        c.error(p, "its order list and parapointers run past its end");
        return;
    }
    const uint8_t* base = data.data();
    for (uint32_t i = 0; i < instruments; ++i) {
        // A parapointer counts units of 16 bytes, so 0010h means byte 256. An instrument that lies
        // outside is reported and skipped, and the loop goes on, so that other bad ones are found
        // in the same run.
        const uint64_t at = uint64_t{get16(base + s3m::kOrders + orders + 2 * i)} * 16;
        if (at + s3m::kInstrumentSize > data.size()) {
            c.error(p, "instrument " + std::to_string(i + 1) + " lies past its end");
            continue;
        }
        if (base[at + s3m::kInstrumentType] != s3m::kSampled) continue;
        // The sample's address is a 24-bit parapointer in two parts, a high byte and a low word.
        // High 01h with low 0002h gives 10002h, times 16 is byte 100020h. The arithmetic is 64-bit
        // so that the sum with the length cannot wrap.
        const uint64_t sample = (uint64_t{base[at + s3m::kSampleHigh]} << 16 | get16(base + at + s3m::kSamplePointer)) * 16;
        const uint64_t length = get32(base + at + s3m::kLength);
        if (sample + length > data.size())
            c.error(p, "the sample of instrument " + std::to_string(i + 1) + " runs past its end");
    }
    for (uint32_t i = 0; i < patterns; ++i) {
        // The pattern pointers follow the instrument pointers, hence the 2 * instruments. A
        // pointer of 0 stands for an empty pattern and is accepted; otherwise at least the
        // pattern's two-byte length must lie in the file.
        const uint64_t at = uint64_t{get16(base + s3m::kOrders + orders + 2 * instruments + 2 * i)} * 16;
        if (at != 0 && at + 2 > data.size()) c.error(p, "pattern " + std::to_string(i) + " lies past its end");
    }
    // The player walks the order list from its start to the first end mark (one in the first
    // place stands for pattern 0), passing over skip markers and patterns the module lacks: a
    // list with nothing else plays silence while the reader says music is on.
    bool plays = false;
    for (uint32_t i = 0; i < orders && !plays; ++i) {
        uint32_t entry = base[s3m::kOrders + i];
        if (entry == s3m::kOrderEnd) {
            if (i != 0) break;
            entry = 0;
        }
        // With two patterns, the list 254, 5, 1 passes over the marker, then over 5, which the
        // module lacks, and finds that 1 plays. The list 254, 255, 0 ends at the 255 and plays
        // nothing.
        plays = entry != s3m::kOrderSkip && entry < patterns;
    }
    if (!plays)
        c.error(p, "no order plays a pattern: the module plays silence",
                orders == 0 ? "its order list is empty: list the patterns in the order they play"
                            : "its " + std::to_string(orders) + " orders hold only skip markers (254), end marks (255) "
                              "or patterns it lacks before the first end mark; list the patterns in the order they play");
}

// A glyph is 16 bytes, one for each row, so 'A' (65) occupies bytes 1040 to 1055. The font must
// have its full 4,096 bytes and `byte` must be below 256; check_texts makes sure of both.
bool blank_glyph(const std::vector<uint8_t>& font, unsigned byte) {
    for (unsigned row = 0; row < 16; ++row)
        if (font[byte * 16 + row]) return false;
    return true;
}

std::string glyph_name(unsigned byte) {
    return "'" + cwi2_to_utf8(static_cast<uint8_t>(byte)) + "' (" + hex_byte(byte) + ")";
}

bool valid_cel_name(const std::string& name) {
    if (name.empty() || name.size() > kCelNameMax) return false;
    for (char c : name)
        if (!cel_name_char(static_cast<uint8_t>(c))) return false;
    return true;
}

// Where a structural problem is reported: at the manifest word that gave it, or nowhere for an
// issue made in memory.
Place place_of(const std::vector<SourcePlace>* list, size_t i, bool key) {
    if (!list || i >= list->size()) return {};
    return key ? (*list)[i].key_at : (*list)[i].at;
}

}  // namespace

// Returns an empty string for what may be text. Beyond the known signatures, a zero byte within
// the first 4,096 bytes decides; the bound is cut to the file's size, so short and empty files are
// searched within their own bytes.
std::string binary_kind(const std::vector<uint8_t>& data) {
    std::string kind = known_kind(data);
    if (kind.empty() && std::find(data.begin(), data.begin() + std::min<size_t>(data.size(), 4096), 0) !=
                            data.begin() + std::min<size_t>(data.size(), 4096))
        kind = "binary data";  // text has no NUL byte
    return kind;
}

bool check_structure(const IssueSources& s, const SourcePlaces* places, Diagnostics& d) {
    // The result compares against this count, so errors reported before the call do not make a
    // good issue fail.
    const unsigned errors = d.errors;
    const std::vector<SourcePlace>* item_places = places ? &places->items : nullptr;
    const std::vector<SourcePlace>* cel_places = places ? &places->cels : nullptr;
    // The menu as stored: whole lines of 31 bytes and CR LF, at most the full count.
    const bool menu_read = !places || (!places->menu.name.empty() && !places->menu.failed);
    // With places given, a menu that is not named or could not be read is left alone. An issue
    // made in memory has no such marks, so its menu is judged in any case.
    if (menu_read) {
        const std::string file = places ? places->dir + "/" + places->menu.name : "menu text";
        // Rounds up so that an unfinished last line counts too: at 33 bytes a line, 34 bytes are
        // two lines.
        const size_t lines = (s.menu.size() + kMenuLineBytes - 1) / kMenuLineBytes;
        if (lines > kMenuLines)
            report_error(d, {file, 0, 0}, std::to_string(lines) + " menu lines, at most 487");
        for (size_t at = 0; at < s.menu.size(); at += kMenuLineBytes) {
            const size_t n = std::min<size_t>(kMenuLineBytes, s.menu.size() - at);
            const uint8_t* line = s.menu.data() + at;
            // The length is tested first, so menu_line_fits does not get a line that is cut short.
            // The loop ends at the first bad line, because one missing or extra byte shifts the
            // ones behind it and would have them reported as well.
            if (n < kMenuLineBytes || !menu_line_fits(line)) {
                report_error(d, {file, static_cast<unsigned>(at / kMenuLineBytes + 1), 0},
                             "menu text: every line must be 31 bytes followed by CR LF");
                break;
            }
        }
    }
    // Items: one per index, never on a heading row.
    for (size_t i = 0; i < s.items.size(); ++i) {
        const auto& item = s.items[i];
        const Place at = place_of(item_places, i, true);
        const std::string name = "item " + std::to_string(item.index);
        // The index addresses the offset and kind tables when the archive is laid out, so one
        // beyond them must stop the build. The other tests on this item are skipped.
        if (item.index >= kMenuLines) {
            report_error(d, at, name + ": index out of range 0..486");
            continue;
        }
        // Looks among the earlier items, so the second mention is reported and the first stays
        // valid. Both would share one entry in the tables, and the later would replace the earlier
        // there.
        bool twice = false;
        for (size_t j = 0; j < i && !twice; ++j) {
            if (s.items[j].index != item.index) continue;
            twice = true;
            const Place first = place_of(item_places, j, true);
            report_error(d, at, name + ": given twice" +
                                    (first.line ? " (first on line " + std::to_string(first.line) + ")" : ""));
        }
        if (twice) continue;
        if (heading_row(item.index))
            report_error(d, at, name + ": lies on a heading row",
                         "rows 0-3 and 19 of a column, and the whole first column, hold no items");
        if (item.kind != kKindArticle && item.kind != kKindPicture) report_error(d, at, name + ": unknown kind");
        // An item whose file could not be read has no data worth measuring. Its index and kind are
        // still checked above, since they come from the manifest.
        const bool read = !item_places || i >= item_places->size() || !(*item_places)[i].failed;
        if (read && item.kind == kKindArticle && item.data.size() > kMaxArticle) {
            const Place file_at = place_of(item_places, i, false);
            const std::string file = item_places && i < item_places->size() ? (*item_places)[i].name + ": " : name + ": ";
            report_error(d, file_at, file + "article of " + std::to_string(item.data.size()) + " bytes, at most 65535");
        }
    }
    // Cels: valid names, once each, at most 64.
    for (size_t i = 0; i < s.cels.size(); ++i) {
        const Place at = place_of(cel_places, i, true);
        const std::string& name = s.cels[i].name;
        if (!valid_cel_name(name)) {
            // The hint is given when capitals alone would make the name valid: 'logo' suggests
            // 'LOGO', but a name that is also too long gets no suggestion.
            std::string upper = name;
            for (char& ch : upper) ch = ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch;
            report_error(d, at, "cel '" + name + "': names are 1 to 8 capitals, digits or _-#$!",
                         valid_cel_name(upper) ? "did you mean '" + upper + "'?" : "");
            continue;
        }
        for (size_t j = 0; j < i; ++j)
            if (s.cels[j].name == name) {
                const Place first = place_of(cel_places, j, true);
                report_error(d, at, "cel '" + name + "': given twice" +
                                        (first.line ? " (first on line " + std::to_string(first.line) + ")" : ""));
                break;
            }
        // The equality makes this message come at most once, at the 65th cel (index 64), and not
        // again for those behind it.
        if (i == kMaxCels) report_error(d, at, "more than 64 cels");
    }
    // Empty data passes because these pieces are optional; anything else must have the exact size.
    // The places are optional as well, hence the message without a file name for an issue made in
    // memory.
    auto size_of = [&](const std::vector<uint8_t>& data, const SourcePlace* p, size_t size, const char* what) {
        if (data.empty() || data.size() == size || (p && p->failed)) return;
        report_error(d, p ? p->at : Place{}, (p ? p->name + ": " : std::string()) + what);
    };
    size_of(s.cover, places ? &places->cover : nullptr, kCoverSize,
            "the cover screen must be 4000 bytes: 80x25 cells of character and attribute");
    size_of(s.cursors, places ? &places->cursors : nullptr, kCursorShapesSize,
            "the cursor shapes must be 1024 bytes: four shapes of 16x16");
    size_of(s.font, places ? &places->font : nullptr, kFontSize, "the font must be 4096 bytes: 256 glyphs of 16 rows");
    // When places are given, check_module tests this limit and names the file, so testing it here
    // too would report it twice.
    if (!places) {
        if (s.module1.size() > kMaxModuleSize || s.module2.size() > kMaxModuleSize)
            report_error(d, {}, "a module is larger than 4 MB");
    }
    return d.errors == errors;
}

namespace {

// A menu line's words: what it shows, marks and cel references left out.
struct MenuLine {
    bool shows_text = false;
    bool heading = false;  // its text starts with the highlight mark
};

// Needs `index` to lie within the menu's whole lines, as it reads 31 bytes without a test. Callers
// compare the index with the line count first.
MenuLine menu_line(const std::vector<uint8_t>& menu, unsigned index) {
    MenuLine m;
    const uint8_t* line = menu.data() + index * kMenuLineBytes;
    bool highlighted = false;
    for (unsigned i = 0; i < kMenuGlyphs; ++i) {
        const uint8_t b = line[i];
        if (b == kMarkHighlight) highlighted = true;
        if (b == kMarkPlain || b == kMarkAccent) highlighted = false;
        if (colour_mark(b)) continue;
        // Steps to the last character of the name, then over ".CEL". With FDh at 0, "AB" at 1 and
        // 2 and the dot at 3, the loop stops at 2, adding 4 gives 6, the 'L', and the for loop
        // goes on at 7.
        if (b == kMarkCel) {
            while (i + 1 < kMenuGlyphs && line[i + 1] != '.') ++i;
            i += 4;
            continue;
        }
        // Whether the line is a heading is settled at its first visible character by the mark then
        // in force; highlighting further on does not change it.
        if (b != ' ') {
            if (!m.shows_text) m.heading = highlighted;
            m.shows_text = true;
        }
    }
    return m;
}

std::string menu_position(unsigned index) {
    return "page " + std::to_string(index / 40) + ", " + (index % 40 < 20 ? "left" : "right") + " column, row " +
           std::to_string(index % 20);
}

// A cel on a contents row covers the rows below it as far as its height reaches: a title
// there is drawn under the cel's pixels.
void check_menu_cels(Checker& c, const std::set<unsigned>& items, unsigned lines) {
    const auto& s = c.s;
    // Measures the visible part of a line in pixels from its start, `last` being past the right
    // edge. A glyph is 8 wide and the pen moves 9, so two spaces and "AB" give 18 and 35. Marks
    // and cel references do not move the pen. On a blank line it returns false and leaves both
    // values as they were.
    auto glyph_span = [&](unsigned index, unsigned& first, unsigned& last) {
        const uint8_t* line = s.menu.data() + index * kMenuLineBytes;
        unsigned x = 0;
        bool any = false;
        for (unsigned i = 0; i < kMenuGlyphs; ++i) {
            const uint8_t b = line[i];
            if (b == 0xAB || b == 0xAC || b == 0xAD) continue;
            if (b == 0xFD) {
                while (i + 1 < kMenuGlyphs && line[i + 1] != '.') ++i;
                i += 4;
                continue;
            }
            if (b != ' ') {
                if (!any) first = x;
                last = x + 8;
                any = true;
            }
            x += 9;
        }
        return any;
    };
    for (unsigned index = 0; index < lines; ++index) {
        const uint8_t* line = s.menu.data() + index * kMenuLineBytes;
        unsigned x = 0;
        for (unsigned i = 0; i < kMenuGlyphs; ++i) {
            const uint8_t b = line[i];
            if (b == 0xAB || b == 0xAC || b == 0xAD) continue;
            if (b != 0xFD) {
                x += 9;
                continue;
            }
            const unsigned column = i + 1;
            std::string name;
            while (i + 1 < kMenuGlyphs && line[i + 1] != '.') name += static_cast<char>(line[++i]);
            i += 4;
            const IssueSources::Cel* cel = nullptr;
            for (const auto& one : s.cels)
                if (one.name == name) cel = &one;
            // A reference to a cel that is absent or has no usable header is passed over, since
            // there is no size to compute with.
            if (!cel || cel->data.size() < kCelHeader || get16(cel->data.data()) != 0x9119) continue;
            const unsigned width = get16(cel->data.data() + 2), height = get16(cel->data.data() + 4);
            // Walks down the rows the cel reaches, 16 pixels each, without leaving the column. A
            // cel 40 pixels tall covers the next two rows (16 and 32 are below 40, 48 is not), and
            // one on row 19 covers none.
            for (unsigned below = index + 1; below % 20 != 0 && (below - index) * 16 < height && below < lines; ++below) {
                unsigned first = 0, last = 0;
                // Rows without an item are skipped, as blank or heading rows are not selectable
                // titles. Both spans are half open, so a title that begins exactly at the cel's
                // right edge is clear of it. The first title hit ends the search, giving one
                // warning for each reference.
                if (!items.count(below) || !glyph_span(below, first, last) || last <= x || first >= x + width) continue;
                const std::string file = c.places.menu.name.empty() ? "" : c.places.dir + "/" + c.places.menu.name;
                report_warning(c.d, {file, index + 1, column},
                               "the cel " + name + " (" + std::to_string(width) + "x" + std::to_string(height) +
                                   ") covers the title of item " + std::to_string(below) + " below it",
                               "a cel takes no room in the line: leave blank rows below it for its height, "
                               "16 pixels a row");
                break;
            }
        }
    }
}

// Compares menu and items in both directions: an item needs a visible title, and a title needs an
// item unless it is a heading. It then looks at the pages as the reader will show them.
void check_menu_and_items(Checker& c) {
    const auto& s = c.s;
    if (c.places.menu.name.empty() || c.places.menu.failed) return;  // no menu: reported as missing
    if (s.menu.size() % kMenuLineBytes != 0) return;                 // reported by the layout check
    const unsigned lines = static_cast<unsigned>(s.menu.size() / kMenuLineBytes);
    std::set<unsigned> items;
    for (const auto& item : s.items) items.insert(item.index);
    const SourcePlace& menu = c.places.menu;
    for (size_t n = 0; n < s.items.size(); ++n) {
        const auto& item = s.items[n];
        if (item.index >= kMenuLines) continue;
        // The comparison with `lines` must stay in front, because menu_line would otherwise read
        // past the end of a menu shorter than the item's index.
        if (item.index >= lines || !menu_line(s.menu, item.index).shows_text) {
            const SourcePlace where = n < c.places.items.size() ? c.places.items[n] : menu;
            report_error(c.d, where.at,
                         "item " + std::to_string(item.index) + " has no title: line " + std::to_string(item.index + 1) +
                             " of " + (menu.name.empty() ? "the menu" : menu.name) + " is blank",
                         "an item without a title is a line that can be selected but not seen");
        }
    }
    // These indices count as having an item, so their titles are not reported as titles without
    // one.
    const auto& dropped = c.places.dropped_items;
    for (unsigned i = 0; i < lines; ++i) {
        if (heading_row(i) || items.count(i) || std::find(dropped.begin(), dropped.end(), i) != dropped.end()) continue;
        const MenuLine m = menu_line(s.menu, i);
        if (m.shows_text && !m.heading) {
            Place at = menu.at;
            if (!menu.name.empty()) at = {c.places.dir + "/" + menu.name, i + 1, 1};
            report_error(c.d, at,
                         "a title without an item (" + menu_position(i) + ")",
                         "give 'article-text " + std::to_string(i) + " FILE' or 'picture " + std::to_string(i) +
                             " FILE', or start the line with {hl} to make it a heading");
        }
    }
    auto menu_at = [&](unsigned line, unsigned column = 1) {
        return menu.name.empty() ? menu.at : Place{c.places.dir + "/" + menu.name, line + 1, column};
    };
    // The last row of a column lies on the window's bottom border.
    for (unsigned i = 19; i < lines; i += 20)
        if (menu_line(s.menu, i).shows_text)
            report_warning(c.d, menu_at(i),
                           "text on row 19 (" + menu_position(i) + ") is drawn over the window's bottom border, and "
                           "part of it stays there after a page turn",
                           "leave the last row of a column blank");
    // The pages the reader shows: the last page of the padded text is the hidden one.
    const unsigned pages = padded_menu_lines(s) / 40;
    // This is both the hidden page's number from 0 and the count of the pages in front of it,
    // which is why the loop below runs to it and prints it as the total. The full 487 lines give
    // 12 pages and hidden page 11.
    const unsigned hidden = pages > 0 ? pages - 1 : 0;
    for (size_t n = 0; n < s.items.size() && n < c.places.items.size(); ++n) {
        if (s.items[n].index / 40 != hidden || s.last_page_hidden || s.items[n].index >= kMenuLines) continue;
        report_warning(c.d, c.places.items[n].key_at,
                       "item " + std::to_string(s.items[n].index) + " lies on the hidden page (page " +
                           std::to_string(hidden + 1) + "), which readers see only once it is unlocked",
                       "move it to an earlier page, or give 'hidden-page yes' if it is meant to be hidden");
    }
    for (unsigned page = 0; page < hidden; ++page) {
        bool any = false;
        for (unsigned i = 40 * page; i < 40 * page + 40; ++i) any = any || items.count(i);
        if (!any)
            report_warning(c.d, menu_at(40 * page),
                           "contents page " + std::to_string(page + 1) + " of " + std::to_string(hidden) +
                               " holds no item: the reader shows it with the highlight bar on an empty row "
                               "(row 0 of the left column)",
                           "give the page a title, or move the titles of later pages onto it");
    }
    check_menu_cels(c, items, lines);
}

void check_texts(Checker& c, const std::vector<TextUse>& uses) {
    std::set<std::string> cels;
    for (const auto& cel : c.s.cels)
        if (valid_cel_name(cel.name)) cels.insert(cel.name);  // a name the builder refuses is no cel
    // blank_glyph reads at fixed offsets, so a font of another size must not reach it. Cel names
    // are checked regardless of the font.
    bool font_usable = c.s.font.size() == kFontSize && !c.places.font.failed;
    // Shared by the texts, so a missing glyph is reported at its first use in the first text that
    // needs it and not again for later ones.
    bool reported[256] = {};
    for (const auto& use : uses) {
        for (const auto& ref : use.cels)
            if (!cels.count(ref.name)) {
                const std::string near = closest_name(ref.name, std::vector<std::string>(cels.begin(), cels.end()));
                report_error(c.d, ref.at, "no cel named '" + ref.name + "' in the issue",
                             near.empty() ? "add 'cel " + ref.name + " FILE' to the manifest"
                                          : "did you mean '" + near + "'? Cel names are capitals");
            }
        if (!font_usable) continue;
        for (unsigned b = 0; b < 256; ++b) {
            // A line of 0 means that the text does not use this byte. Space and FFh may be blank
            // in a font without a complaint.
            if (use.glyph[b].line == 0 || reported[b] || b == ' ' || b == 0xFF) continue;
            if (blank_glyph(c.s.font, b)) {
                report_error(c.d, use.glyph[b], "the font has no glyph for " + glyph_name(b),
                             "the reader would draw nothing there: give a font that has it");
                reported[b] = true;
            }
        }
    }
}

// The art the builder draws letters with the issue's font: those characters must have glyphs
// too (a font without the music note gives a blank music button).
void add_art_lettering(const IssueSources& s, const SourcePlaces& places, std::vector<TextUse>& uses) {
    // Turns the lettering of built-in art into a TextUse of its own, with the manifest word as the
    // place of its characters. check_texts can then treat it like a text from a file. Sources that
    // do not begin with "art:" are skipped, as their pixels are already drawn.
    const SourcePlace* art[] = {&places.buttons, &places.background, &places.title1, &places.title2};
    for (const SourcePlace* p : art) {
        if (p->failed || p->name.rfind("art:", 0) != 0) continue;
        const std::string letters = art_lettering(p->name.substr(4), std::string(s.magazine_name.begin(), s.magazine_name.end()));
        if (letters.empty()) continue;
        uses.emplace_back();
        for (char ch : letters) {
            const auto b = static_cast<uint8_t>(ch);
            if (uses.back().glyph[b].line == 0) uses.back().glyph[b] = p->at;
        }
    }
}

// The music menu: the text's lines (a last line without a line end is a line too), of which the
// window shows 20, and its choice lines, of which the reader acts on three in a row: the first
// module, the second, no music. The bar moves by keys only to the next line that is a choice.
void check_music_text(Checker& c) {
    const auto& text = c.s.music_text;
    // The text ends at the first 1Ah, or at its last byte when there is none; bullets behind that
    // end are not counted.
    size_t end = std::find(text.begin(), text.end(), uint8_t{0x1A}) - text.begin();
    std::vector<unsigned> choices;
    unsigned lines = 0;
    bool open = false;  // a line has begun and not yet ended
    for (size_t i = 0; i < end; ++i) {
        const uint8_t b = text[i];
        if (b == 0x0D) {
            ++lines;
            open = false;
            continue;
        }
        if (b == 0x0A) continue;
        open = true;
        // Lines are numbered from 0 by the carriage returns before them, as built_in_chunks
        // numbers its choice flags. Comparing with the last entry counts a line once even if it
        // holds several bullets.
        if (b == 0xFE && (choices.empty() || choices.back() != lines)) choices.push_back(lines);
    }
    lines += open;
    const std::string file = c.places.dir + "/" + c.places.music_text.name;
    if (lines > kMusicLines)
        c.error(c.places.music_text, std::to_string(lines) + " lines; the music menu shows 20",
                "lines 21 and on fall below the window: shorten the text");
    // Keeps the choices on the 20 lines that the window shows, which are also the lines that
    // built_in_chunks has flags for.
    std::vector<unsigned> shown;
    for (unsigned line : choices)
        if (line < kMusicLines) shown.push_back(line);
    if (shown.empty()) {
        c.error(c.places.music_text, "no choice line: the music menu would have nothing to choose",
                "a line that holds the bullet \u25A0 is a choice: the first module, the second, no music");
        return;
    }
    // shown[3] is the fourth choice, the first without an action, and the 1 added turns it into a
    // line number as an editor counts. The loop below looks at the first three alone, so this line
    // is not reported twice.
    if (shown.size() > 3)
        report_error(c.d, {file, shown[3] + 1, 1},
                     std::to_string(shown.size()) + " choice lines; the reader acts on three: the first module, the "
                     "second and no music, and choosing this one does nothing",
                     "keep the bullet \u25A0 on three lines only");
    for (size_t k = 1; k < shown.size() && k < 3; ++k)
        if (shown[k] != shown[k - 1] + 1)
            report_warning(c.d, {file, shown[k] + 1, 1},
                         "a choice line that does not follow the one before it (line " + std::to_string(shown[k - 1] + 1) +
                             "): Up and Down move the bar only to the next line",
                         "put the three choice lines one under another");
}

// The music menu's text is drawn from x 100 and its message from (187, 230), both in the text
// window that ends at x 633 and y 400: 66 and 55 characters a line, and 11 lines of the message.
void check_music_widths(Checker& c, const SourcePlace& p, const std::vector<uint8_t>& text, unsigned x0, unsigned most_lines) {
    if (p.name.empty() || p.failed) return;
    // The window's right edge, 634, less the starting x, over 8 pixels a character: (634 - 100) /
    // 8 = 66 for the menu text and (634 - 187) / 8 = 55 for the message.
    const unsigned most = (634 - x0) / 8;
    unsigned line = 0, glyphs = 0;
    bool told = false;
    const std::string file = c.places.dir + "/" + p.name;
    // Runs one step past the last byte and takes an end mark there, so that a last line without a
    // line end is measured like the others.
    for (size_t i = 0; i <= text.size(); ++i) {
        const uint8_t b = i < text.size() ? text[i] : 0x1A;
        if (b == 0x0D || b == 0x1A || b == 0) {
            // The first line that is too long is reported, and `told` keeps the rest silent.
            if (glyphs > most && !told) {
                report_warning(c.d, {file, line + 1, most + 1},
                               "a line of " + std::to_string(glyphs) + " characters: drawn from x " + std::to_string(x0) +
                                   ", it runs past the text window's right edge after " + std::to_string(most),
                               "break the line");
                told = true;
            }
            if (b != 0x0D) break;
            ++line;
            glyphs = 0;
            continue;
        }
        if (b == 0x0A || colour_mark(b)) continue;
        if (b == kMarkCel) {
            while (i + 1 < text.size() && text[i + 1] != '.' && text[i + 1] != 0x0D) ++i;
            // Skips ".CEL" but stays on the last byte at most. Going further would jump over the
            // extra step at the end of the loop, and the last line would go unmeasured.
            i = std::min(text.size() - 1, i + 4);
            continue;
        }
        ++glyphs;
    }
    const bool open_line = !text.empty() && text.back() != 0x1A && text.back() != '\n';
    // A limit of 0 turns the line count off, as for the menu text, whose lines check_music_text
    // counts itself.
    if (most_lines && line + open_line > most_lines)
        report_warning(c.d, {file, most_lines + 1, 1},
                       std::to_string(line + open_line) + " lines: drawn from y 230, the message has room for " +
                           std::to_string(most_lines) + " in the text window",
                       "shorten the message");
}

// A cel in an article is drawn at the pen and takes no room: the lines below it, as far as its
// pixels reach, and text behind it on its own line are drawn over it; and it is not clipped to
// the text window (x 10 to 633, y 100 to 400), so a large one lies over the border and the bar.
void check_article_cels(Checker& c, const std::vector<TextUse>& uses) {
    // Text lines are 15 pixels apart although a glyph is 16 tall. The right and bottom limits are
    // one past the last visible pixel, 633 and 400, to suit the half-open boxes below.
    constexpr int kX0 = 10, kY0 = 100, kPitch = 15, kRight = 634, kBottom = 401;
    struct Box {
        int x0, y0, x1, y1;  // the opaque pixels, x1 and y1 past them
        unsigned w = 0, h = 0;
    };
    std::vector<std::pair<std::string, Box>> boxes;
    for (const auto& cel : c.s.cels) {
        unsigned w = 0, h = 0;
        std::string why;
        if (!cel_layout(cel.data.data(), cel.data.size(), w, h, why) || cel.data.size() != kCelHeader + size_t{w} * h) continue;
        // Starts inside out, so that the first opaque pixel sets the four edges. In a 4x4 cel with
        // a single opaque pixel at (2, 1) the box becomes 2, 1, 3, 2. If x1 stays 0, nothing of
        // the cel shows, and it is left out below.
        Box b{static_cast<int>(w), static_cast<int>(h), 0, 0, w, h};
        for (unsigned y = 0; y < h; ++y)
            for (unsigned x = 0; x < w; ++x)
                if (cel.data[kCelHeader + size_t{y} * w + x])
                    b = {std::min(b.x0, int(x)), std::min(b.y0, int(y)), std::max(b.x1, int(x) + 1), std::max(b.y1, int(y) + 1), w, h};
        if (b.x1 > 0) boxes.push_back({cel.name, b});
    }
    for (size_t n = 0; n < c.s.items.size() && n < c.places.items.size(); ++n) {
        const auto& item = c.s.items[n];
        const SourcePlace& p = c.places.items[n];
        // `use` is the index of the article's entry in `uses`, with a negative number for none.
        // Without that entry there would be no places to report at.
        if (item.kind != kKindArticle || p.failed || p.use < 0 || size_t(p.use) >= uses.size()) continue;
        const auto& refs = uses[size_t(p.use)].cels;
        struct Placed {
            std::string name;
            int x, y;
            size_t ref;
        };
        std::vector<Placed> cels;
        std::vector<std::pair<int, int>> glyphs;  // the top-left corners of the page's glyphs but spaces
        // Pairs the references met in the data with the entries of `refs` by order, so it has to
        // advance for a reference that is cut off too, and it runs on across pages.
        size_t ref = 0;
        int row = 0, column = 0;
        // Judges a page once it is complete, because the text that collides with a cel comes after
        // it. It is called after 20 lines and again at the end of the article, and empties both
        // lists for the next page.
        auto page_done = [&] {
            for (const auto& cel : cels) {
                const Box* box = nullptr;
                for (const auto& [name, b] : boxes)
                    if (name == cel.name) box = &b;
                if (!box || cel.ref >= refs.size()) continue;
                const int x0 = cel.x + box->x0, y0 = cel.y + box->y0, x1 = cel.x + box->x1, y1 = cel.y + box->y1;
                const std::string what = "the cel " + cel.name + " (" + std::to_string(box->w) + "x" + std::to_string(box->h) + ")";
                // The bottom edge takes precedence in the message. A cel on row 15 starts at y
                // 325; with 90 opaque rows it ends at 415, which is 14 pixels too far. Such a cel
                // is not also tested against the text.
                if (x1 > kRight || y1 > kBottom) {
                    report_warning(c.d, refs[cel.ref].at,
                                   what + " reaches past the text window's " + (y1 > kBottom ? "bottom" : "right") +
                                       " edge by " + std::to_string(y1 > kBottom ? y1 - kBottom : x1 - kRight) +
                                       " pixels, over the border" + (y1 > kBottom ? " and the button bar" : ""),
                                   "the window shows 20 lines of 15 pixels from y 100 and 78 characters from x 10: "
                                   "move the cel up or left, or give a smaller one");
                    continue;
                }
                for (const auto& [gx, gy] : glyphs) {
                    if (gy < cel.y || (gy == cel.y && gx < cel.x)) continue;  // drawn before it, above it
                    // Overlap of the 8x16 glyph with the opaque box. A cel opaque in its top 15
                    // rows leaves the next line clear, and a sixteenth row already touches it, as
                    // that line begins 15 pixels further down.
                    if (gx < x1 && gx + 8 > x0 && gy < y1 && gy + 16 > y0) {
                        report_warning(c.d, refs[cel.ref].at,
                                       what + " covers the text of line " + std::to_string((gy - kY0) / kPitch + 1) +
                                           " of its page, which is drawn over it",
                                       "a cel takes no room in the line: leave blank lines below it for its height, "
                                       "15 pixels a line, and no text beside it");
                        break;
                    }
                }
            }
            cels.clear();
            glyphs.clear();
            row = 0;
        };
        const auto& a = item.data;
        for (size_t i = 0; i < a.size() && a[i] != 0 && a[i] != 0x1A; ++i) {
            const uint8_t b = a[i];
            if (b == 0x0D) {
                column = 0;
                if (++row == 20) page_done();
                continue;
            }
            if (b == 0x0A || colour_mark(b)) continue;
            if (b == kMarkCel) {
                // The reader draws a cel only where a '.' ends its name; a name that the line's
                // or the text's end cuts off draws nothing, so it is told and not placed.
                std::string name;
                while (i + 1 < a.size() && a[i + 1] != '.' && a[i + 1] != 0x0D && a[i + 1] != 0 && a[i + 1] != 0x1A)
                    name += static_cast<char>(a[++i]);
                if (i + 1 < a.size() && a[i + 1] == '.') {
                    i = std::min(a.size() - 1, i + 4);
                    // The pen does not move, so text after the reference begins at the cel's left
                    // edge. The reference's number is kept so that a later warning can point at
                    // it.
                    cels.push_back({name, kX0 + 8 * column, kY0 + kPitch * row, ref});
                } else if (ref < refs.size()) {
                    report_warning(c.d, refs[ref].at,
                                   "the cel reference '" + name + "' has no '.CEL' behind its name: the reader draws no cel there",
                                   "a cel reference is FDh, the cel's name, then .CEL");
                }
                ++ref;
                continue;
            }
            // Spaces are not recorded, since nothing visible collides there, but the column still
            // advances past them.
            if (b != ' ') glyphs.push_back({kX0 + 8 * column, kY0 + kPitch * row});
            ++column;
        }
        page_done();
    }
}

void require(Checker& c, bool present, const char* entry, const char* why) {
    if (!present)
        report_error(c.d, {c.places.manifest, 0, 0},
                     std::string("no '") + entry + "' entry: add a line '" + entry +
                         (std::strcmp(entry, "font") == 0 ? " console:Uni2-VGA16' or 'font FILE'"
                                                          : " FILE' (or '" + std::string(entry) + " art:NAME', the builder's own)"),
                     why);
}

}  // namespace

// The outcome of check_structure is not used to stop: the later checks guard themselves against
// bad indices and sizes, so that one run reports as much as it can.
void check_sources(const IssueSources& s, const SourcePlaces& places, const std::vector<TextUse>& uses, Diagnostics& d) {
    Checker c{s, places, d};
    check_structure(s, &places, d);
    require(c, !places.font.name.empty(), "font", "without a font the reader shows no text");
    require(c, !places.menu.name.empty(), "menu-text", "the contents menu would be empty");
    require(c, !places.background.name.empty(), "background", "every reader screen is drawn over it");
    require(c, !places.title1.name.empty(), "title1", "the reader shows it at start");
    require(c, !places.title2.name.empty(), "title2", "the reader shows it at start");
    require(c, !places.module1.name.empty(), "module1", "the music menu and F1 play it");
    require(c, !places.module2.name.empty(), "module2", "the music menu and F2 play it");
    require(c, !places.music_text.name.empty(), "music-text", "the music menu would be blank");
    require(c, !places.cover.name.empty(), "cover-text", "the cover screen would be blank");
    require(c, !places.intro.name.empty(), "intro", "the first run shows it");

    if (!places.background.name.empty()) {
        // The button bar is decoded when check_pcx has added no error, as that decoding relies on
        // the accepted layout.
        const unsigned errors = d.errors;
        check_pcx(c, places.background, s.background, false);
        if (d.errors == errors && !places.background.failed) check_button_bar(c, places.background, s.background);
    }
    if (!places.title1.name.empty()) check_pcx(c, places.title1, s.title1, false);
    if (!places.title2.name.empty()) check_pcx(c, places.title2, s.title2, false);
    // Items and their places are parallel lists, and the loop stops at the shorter one. Articles
    // are passed over here; their cels are checked further down.
    for (size_t n = 0; n < s.items.size() && n < places.items.size(); ++n)
        if (s.items[n].kind == kKindPicture) check_pcx(c, places.items[n], s.items[n].data, true);
    for (size_t i = 0; i < s.cels.size() && i < places.cels.size(); ++i) check_cel(c, places.cels[i], s.cels[i].data);
    if (!places.module1.name.empty()) check_module(c, places.module1, s.module1);
    if (!places.module2.name.empty()) check_module(c, places.module2, s.module2);
    if (!places.intro.name.empty() && !places.intro.failed && s.intro.size() != kIntroSize)
        c.error(places.intro, std::to_string(s.intro.size()) + " bytes; the intro image is four planes of 38,400 bytes, 153,600 in all");
    if (!places.buttons.name.empty()) check_buttons(c, places.buttons, s.buttons);
    if (!places.music_text.name.empty() && !places.music_text.failed) check_music_text(c);
    // Called without a test for presence, because the function itself returns for a text that is
    // not named or could not be read. The numbers are the starting x and the line limit.
    check_music_widths(c, places.music_text, s.music_text, 100, 0);
    check_music_widths(c, places.music_message, s.music_message, 187, 11);
    check_menu_and_items(c);
    check_article_cels(c, uses);
    // A copy, since the caller's list is constant and the lettering of the built-in art is
    // appended to it.
    std::vector<TextUse> all = uses;
    add_art_lettering(s, places, all);
    check_texts(c, all);
}
