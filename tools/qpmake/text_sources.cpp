#include "tools/qpmake/text_sources.h"

#include <sstream>

#include "pc/cwi2.h"

namespace {

// One UTF-8 character from s at i; advances i. Returns U+FFFD for a bad sequence.
char32_t next_char(const std::string& s, size_t& i) {
    const auto b = static_cast<unsigned char>(s[i++]);
    if (b < 0x80) return b;
    int more = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : -1;
    if (more < 0) return 0xFFFD;
    char32_t c = b & (0x3F >> more);
    while (more--) {
        if (i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return 0xFFFD;
        c = (c << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
    }
    return c;
}

int to_cp437(char32_t c) {
    if (c >= 0x20 && c < 0x7F) return static_cast<int>(c);
    for (int i = 1; i < 256; ++i) if (cp437_to_unicode(static_cast<uint8_t>(i)) == c) return i;
    return -1;
}

struct Line {
    std::vector<uint8_t> bytes;
    unsigned glyphs = 0;
};

// Converts one source line; returns false with a reason.
bool convert_line(const std::string& src, bool cp437, Line& line, std::string& why, bool* noend = nullptr,
                  uint8_t* attribute = nullptr, std::vector<uint8_t>* attributes = nullptr) {
    for (size_t i = 0; i < src.size();) {
        if (src[i] == '{' && i + 1 < src.size() && src[i + 1] == '{') {  // "{{" is a brace
            line.bytes.push_back('{');
            if (attributes) attributes->push_back(*attribute);
            ++line.glyphs;
            i += 2;
            continue;
        }
        if (src[i] == '{') {
            size_t close = src.find('}', i);
            if (close == std::string::npos) return why = "a '{' without its '}'", false;
            const std::string tag = src.substr(i + 1, close - i - 1);
            i = close + 1;
            if (!cp437 && tag == "hl") line.bytes.push_back(0xAB);
            else if (!cp437 && tag == "plain") line.bytes.push_back(0xAC);
            else if (!cp437 && tag == "acc") line.bytes.push_back(0xAD);
            else if (!cp437 && tag.rfind("cel ", 0) == 0) {
                const std::string name = tag.substr(4);
                if (name.empty() || name.size() > 8 || name.find('.') != std::string::npos) return why = "a cel name has 1 to 8 characters", false;
                line.bytes.push_back(0xFD);
                line.bytes.insert(line.bytes.end(), name.begin(), name.end());
                for (char c : std::string(".CEL")) line.bytes.push_back(static_cast<uint8_t>(c));
            } else if (!cp437 && tag == "noend" && noend) {
                if (i != src.size()) return why = "{noend} must end the text", false;
                *noend = true;
            } else if (cp437 && tag.rfind("attr ", 0) == 0 && attribute) {
                const std::string hex = tag.substr(5);
                unsigned value = 0;
                for (char h : hex) {
                    const int digit = h >= '0' && h <= '9' ? h - '0' : h >= 'A' && h <= 'F' ? h - 'A' + 10 : h >= 'a' && h <= 'f' ? h - 'a' + 10 : -1;
                    if (digit < 0) return why = "{attr XX} takes two hexadecimal digits", false;
                    value = value * 16 + static_cast<unsigned>(digit);
                }
                if (hex.empty() || hex.size() > 2) return why = "{attr XX} takes two hexadecimal digits", false;
                *attribute = static_cast<uint8_t>(value);
            } else {
                return why = "unknown markup {" + tag + "}", false;
            }
            continue;
        }
        const char32_t c = next_char(src, i);
        const int byte = cp437 ? to_cp437(c) : unicode_to_cwi2(c);
        if (byte < 0 || c == 0xFFFD) return why = "a character the code page cannot show (U+" + [&] {
            char b[16];
            snprintf(b, sizeof b, "%04X", static_cast<unsigned>(c));
            return std::string(b);
        }() + ")", false;
        line.bytes.push_back(static_cast<uint8_t>(byte));
        if (attributes) attributes->push_back(*attribute);
        ++line.glyphs;
    }
    return true;
}

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) {
        if (!l.empty() && l.back() == '\r') l.pop_back();
        lines.push_back(l);
    }
    return lines;
}

}  // namespace

bool convert_menu_text(const std::string& name, const std::string& text, std::vector<uint8_t>& out, std::string& error) {
    out.clear();
    const auto lines = split_lines(text);
    for (size_t n = 0; n < lines.size(); ++n) {
        Line line;
        std::string why;
        if (!convert_line(lines[n], false, line, why)) return error = name + ":" + std::to_string(n + 1) + ": " + why, false;
        if (line.bytes.size() > 31)
            return error = name + ":" + std::to_string(n + 1) + ": longer than the 31 bytes of a menu line (marks included)", false;
        line.bytes.resize(31, ' ');
        out.insert(out.end(), line.bytes.begin(), line.bytes.end());
        out.push_back('\r');
        out.push_back('\n');
    }
    return true;
}

bool convert_article_text(const std::string& name, const std::string& text, std::vector<uint8_t>& out, std::string& error) {
    out.clear();
    const auto lines = split_lines(text);
    bool noend = false;
    for (size_t n = 0; n < lines.size(); ++n) {
        Line line;
        std::string why;
        if (!convert_line(lines[n], false, line, why, n + 1 == lines.size() ? &noend : nullptr))
            return error = name + ":" + std::to_string(n + 1) + ": " + why, false;
        if (line.glyphs > 78) return error = name + ":" + std::to_string(n + 1) + ": longer than 78 characters", false;
        out.insert(out.end(), line.bytes.begin(), line.bytes.end());
        if (!(noend && n + 1 == lines.size())) {
            out.push_back('\r');
            out.push_back('\n');
        }
    }
    if (!noend) out.push_back(0x1A);
    if (out.size() > 65535) return error = name + ": longer than the 65,535 bytes an article may hold", false;
    return true;
}

bool convert_cover_text(const std::string& name, const std::string& text, std::vector<uint8_t>& out, std::string& error) {
    const auto lines = split_lines(text);
    if (lines.size() > 25) return error = name + ": more than 25 lines", false;
    out.assign(4000, 0);
    uint8_t attribute = 0x07;
    for (size_t n = 0; n < 25; ++n) {
        Line line;
        std::vector<uint8_t> attributes;
        std::string why;
        if (n < lines.size() && !convert_line(lines[n], true, line, why, nullptr, &attribute, &attributes))
            return error = name + ":" + std::to_string(n + 1) + ": " + why, false;
        if (line.bytes.size() > 80) return error = name + ":" + std::to_string(n + 1) + ": longer than 80 characters", false;
        for (size_t col = 0; col < 80; ++col) {
            out[2 * (n * 80 + col)] = col < line.bytes.size() ? line.bytes[col] : ' ';
            out[2 * (n * 80 + col) + 1] = col < attributes.size() ? attributes[col] : attribute;
        }
    }
    return true;
}
