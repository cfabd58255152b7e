/*
 * Finds a card by its option name and lists the accepted names, both from kSvgaCardTable.
 */
#include "pc/svga.h"

bool svga_chip_from_name(const std::string& name, SvgaChip* chip) {
    for (const SvgaCard& c : kSvgaCardTable) {
        if (name == c.option) {
            *chip = c.chip;
            return true;
        }
    }
    return false;
}

const char* svga_chip_names() {
    // Static, so the returned pointer stays valid after the call.
    static const std::string names = [] {
        std::string s;
        for (const SvgaCard& c : kSvgaCardTable) s += (s.empty() ? "" : ", ") + std::string(c.option);
        return s;
    }();
    return names.c_str();
}
