/*
 * Reads PSF1 and PSF2 console fonts, gzipped or plain, and merges them into one 8x16 font for a
 * code page. psf_load takes the whole file into memory, picks the header's layout by its magic
 * bytes, copies the glyphs, then walks the table that ties characters to them. font_for_code_page
 * looks each code's character up in the fonts in turn and falls back on builtin_glyph. A font
 * without a table still loads, but no lookup finds anything in it.
 */
#include "tools/common/psf.h"

#include <cstring>
#include <zlib.h>

#include "base/le.h"

namespace {

bool read_gz(const std::string& path, std::vector<uint8_t>& out, std::string& error) {
    gzFile f = gzopen(path.c_str(), "rb");
    if (!f) {
        error = path + ": cannot be opened";
        return false;
    }
    uint8_t buffer[65536];
    int n;
    while ((n = gzread(f, buffer, sizeof buffer)) > 0) out.insert(out.end(), buffer, buffer + n);
    gzclose(f);
    // gzread gives 0 at the end and a negative value on failure, so n is checked after the loop,
    // once the file is closed on either path.
    if (n < 0) {
        error = path + ": cannot be read";
        return false;
    }
    return true;
}

// One UTF-8 character from p; advances p. Returns 0xFFFFFFFF on a bad sequence.
char32_t utf8(const uint8_t*& p, const uint8_t* end) {
    // The caller makes sure that p is before end. E2 96 BA has two further bytes: the mask leaves
    // 2 of the first, and six bits from each of the others make 25BAh.
    char32_t c = *p++;
    int more = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
    if (more) c &= 0x3F >> more;
    while (more--) {
        if (p == end) return 0xFFFFFFFF;
        c = (c << 6) | (*p++ & 0x3F);
    }
    return c;
}

// A few shapes console fonts tend to lack, drawn here: the CP437 triangles at 10h and 11h.
bool builtin_glyph(char32_t c, uint8_t rows[16]) {
    // Cleared first, so a character with no shape here leaves a blank cell.
    std::memset(rows, 0, 16);
    if (c == 0x25BA) {  // ►
        const uint8_t r[16] = {0, 0, 0, 0x80, 0xC0, 0xE0, 0xF0, 0xF8, 0xFE, 0xF8, 0xF0, 0xE0, 0xC0, 0x80, 0, 0};
        std::memcpy(rows, r, 16);
        return true;
    }
    if (c == 0x25C4) {  // ◄
        const uint8_t r[16] = {0, 0, 0, 0x02, 0x06, 0x0E, 0x1E, 0x3E, 0xFE, 0x3E, 0x1E, 0x0E, 0x06, 0x02, 0, 0};
        std::memcpy(rows, r, 16);
        return true;
    }
    return false;
}

}  // namespace

bool psf_load(const std::string& path, PsfFont& font, std::string& error) {
    std::vector<uint8_t> d;
    if (!read_gz(path, d, error)) return false;
    font = PsfFont{};
    size_t count, bytes, start;
    bool psf2;
    if (d.size() >= 4 && d[0] == 0x36 && d[1] == 0x04) {
        psf2 = false;
        count = (d[2] & 1) ? 512 : 256;
        font.width = 8;
        font.height = d[3];
        // Eight pixels wide means one byte a row, so a glyph takes as many bytes as it has rows.
        bytes = font.height;
        start = 4;
    } else if (d.size() >= 32 && get32(d.data()) == 0x864AB572) {
        psf2 = true;
        start = get32(&d[8]);
        count = get32(&d[16]);
        bytes = get32(&d[20]);
        font.height = get32(&d[24]);
        font.width = get32(&d[28]);
    } else {
        error = path + ": not a PSF console font";
        return false;
    }
    // Checked before the copying, which reads up to exactly this offset: 256 glyphs of 16 bytes
    // behind a 4-byte header end at 4,100.
    if (start + count * bytes > d.size()) {
        error = path + ": the font is cut short";
        return false;
    }
    for (size_t i = 0; i < count; ++i) font.glyphs.emplace_back(d.begin() + static_cast<long>(start + i * bytes),
                                                                d.begin() + static_cast<long>(start + (i + 1) * bytes));
    const bool has_table = psf2 ? (get32(&d[12]) & 1) : (d[2] & 2);
    if (!has_table) return true;
    const uint8_t* p = d.data() + start + count * bytes;
    const uint8_t* end = d.data() + d.size();
    // Only an end mark moves on to the next glyph, so one glyph can serve several characters. A
    // table that stops early keeps what was read so far.
    for (unsigned glyph = 0; glyph < count && p < end;) {
        if (psf2) {
            if (*p == 0xFF) { ++p; ++glyph; continue; }
            if (*p == 0xFE) { ++p; continue; }
            char32_t c = utf8(p, end);
            if (c != 0xFFFFFFFF) font.by_char.emplace(c, glyph);
        } else {
            if (p + 2 > end) break;
            char32_t c = p[0] | (p[1] << 8);
            p += 2;
            if (c == 0xFFFF) { ++glyph; continue; }
            if (c == 0xFFFE) continue;
            font.by_char.emplace(c, glyph);
        }
    }
    return true;
}

std::vector<uint8_t> font_for_code_page(const std::vector<PsfFont>& fonts, char32_t (*charset)(uint8_t),
                                        std::u32string* missing) {
    std::vector<uint8_t> out(4096, 0);
    for (unsigned code = 0; code < 256; ++code) {
        char32_t c = charset(static_cast<uint8_t>(code));
        // These codes keep the zeros that out starts with and are not reported as missing.
        if (code == 0 || code == 0x20 || code == 0xFF || c == 0x20 || c == 0xA0) continue;  // blank glyphs
        bool found = false;
        for (const auto& f : fonts) {
            auto it = f.by_char.find(c);
            // A font of another size is passed over and the search goes on, so the order of fonts
            // is their priority.
            if (it == f.by_char.end() || f.width != 8 || f.height != 16) continue;
            std::memcpy(&out[code * 16], f.glyphs[it->second].data(), 16);
            found = true;
            break;
        }
        // builtin_glyph draws straight into the code's 16 bytes, and runs even when missing is
        // null. Code 41h, for example, has bytes 1,040 to 1,055.
        if (!found && !builtin_glyph(c, &out[code * 16]) && missing) *missing += c;
    }
    return out;
}
