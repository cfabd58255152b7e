/*
 * Finds scan codes, shifted characters and named keys by linear search of small tables, with a
 * character's place in its row giving its scan code.
 */
#include "pc/keys.h"

namespace {

// The character keys of the US keyboard, by row, without and with Shift, and the scan code of
// each row's first key.
constexpr const char* kRows[] = {"1234567890-=", "qwertyuiop[]", "asdfghjkl;'`", "\\zxcvbnm,./"};
// Must match kRows index for index: the searches stop at the end of the unshifted row and use the
// same index here.
constexpr const char* kShiftedRows[] = {"!@#$%^&*()_+", "QWERTYUIOP{}", "ASDFGHJKL:\"~", "|ZXCVBNM<>?"};
constexpr uint8_t kFirst[] = {0x02, 0x10, 0x1E, 0x2B};

}  // namespace

uint8_t scan_of(char c) {
    for (int row = 0; row < 4; ++row) {
        for (int i = 0; kRows[row][i]; ++i) {
            // 'e' and 'E' are both at index 2 of row 1, so they give 0x10 + 2 = 0x12.
            if (kRows[row][i] == c || kShiftedRows[row][i] == c) return static_cast<uint8_t>(kFirst[row] + i);
        }
    }
    return c == ' ' ? kScanSpace : 0;
}

char shifted(char c) {
    for (int row = 0; row < 4; ++row) {
        for (int i = 0; kRows[row][i]; ++i)
            if (kRows[row][i] == c) return kShiftedRows[row][i];
    }
    return c;
}

bool key_by_name(const std::string& name, uint8_t* character, uint8_t* scan) {
    for (const auto& k : kNamedKeys) {
        if (name == k.name) {
            *character = k.character;
            *scan = k.scan;
            return true;
        }
    }
    // The rows and the space cover 20h to 7Eh, so scan_of finds a code for each character accepted
    // here.
    if (name.size() == 1 && static_cast<unsigned char>(name[0]) >= 0x20 && static_cast<unsigned char>(name[0]) < 0x7F) {
        *character = static_cast<uint8_t>(name[0]);
        *scan = scan_of(name[0]);
        return true;
    }
    // Both outputs are left unwritten.
    return false;
}
