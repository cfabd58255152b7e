// The PC keyboard as the BIOS reports it (interrupt 16h): a key is a character code and the
// key's scan code. Keys without a character (arrows, function keys) give character 0. The
// program reads these, the host's window and the page map their keys to them, and scripts name
// them; this table is the one place that says which is which.
#pragma once

#include <cstdint>
#include <string>

enum ScanCode : uint8_t {
    kScanEsc = 0x01,
    kScanBackspace = 0x0E,
    kScanTab = 0x0F,
    kScanEnter = 0x1C,
    kScanSpace = 0x39,
    kScanF1 = 0x3B, kScanF2 = 0x3C, kScanF3 = 0x3D, kScanF4 = 0x3E, kScanF5 = 0x3F,
    kScanF6 = 0x40, kScanF7 = 0x41, kScanF8 = 0x42, kScanF9 = 0x43, kScanF10 = 0x44,
    kScanHome = 0x47,
    kScanUp = 0x48,
    kScanPageUp = 0x49,
    kScanLeft = 0x4B,
    kScanPad5 = 0x4C,  // the keypad's 5, which has no cursor key
    kScanRight = 0x4D,
    kScanEnd = 0x4F,
    kScanDown = 0x50,
    kScanPageDown = 0x51,
    kScanInsert = 0x52,
    kScanDelete = 0x53,
};

// Character codes of the keys the program acts on.
constexpr uint8_t kCharBackspace = 0x08, kCharTab = 0x09, kCharEnter = 0x0D, kCharEsc = 0x1B;

// The keys scripts and the page name, with what the BIOS reports for each.
struct NamedKey {
    const char* name;
    uint8_t character;
    ScanCode scan;
};
inline constexpr NamedKey kNamedKeys[] = {
    {"Enter", kCharEnter, kScanEnter}, {"Esc", kCharEsc, kScanEsc},   {"Up", 0, kScanUp},
    {"Down", 0, kScanDown},            {"Left", 0, kScanLeft},        {"Right", 0, kScanRight},
    {"Home", 0, kScanHome},            {"End", 0, kScanEnd},          {"PgUp", 0, kScanPageUp},
    {"PgDn", 0, kScanPageDown},        {"F1", 0, kScanF1},            {"F2", 0, kScanF2},
    {"F3", 0, kScanF3},                {"F4", 0, kScanF4},            {"F5", 0, kScanF5},
    {"F6", 0, kScanF6},                {"F7", 0, kScanF7},            {"F8", 0, kScanF8},
    {"F9", 0, kScanF9},                {"F10", 0, kScanF10},          {"Space", ' ', kScanSpace},
    {"Tab", kCharTab, kScanTab},       {"Backspace", kCharBackspace, kScanBackspace},
};

// The US keyboard's character keys: the scan code of the key that types `c`, with Shift or
// without; 0 for a character no key types.
uint8_t scan_of(char c);
// What the key of `c` types with Shift held: 'a' gives 'A', '1' gives '!'; `c` itself for a
// key without a shifted character (or a character already shifted).
char shifted(char c);
// The PC key for a key name (kNamedKeys, or one printable character); false for an unknown name.
bool key_by_name(const std::string& name, uint8_t* character, uint8_t* scan);
