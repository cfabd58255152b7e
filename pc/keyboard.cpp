// The keyboard BIOS (interrupt 16h) and its type-ahead buffer, which DOS's character input
// reads too. A key is a word: scan code in the high byte, character in the low byte (0 for an
// extended key such as F1 or a cursor key).
#include "pc/bios_data.h"
#include "pc/services.h"
#include "pc/state.h"

namespace {

// A poll of the keyboard, or of the clock, stands for the program's time between two polls.
constexpr uint64_t kPollTime = 1000;

void sync_bios_data_area() {
    // The buffer as the BIOS keeps it at 40:1Eh, with its head and tail offsets at 40:1Ah, 40:1Ch.
    for (unsigned i = 0; i < 16; ++i) pc_poke16(kBiosKeyBuffer + 2 * i, g_machine->keys[i]);
    pc_poke16(kBiosKeyHead, static_cast<uint16_t>(0x1E + 2 * g_machine->key_head));
    pc_poke16(kBiosKeyTail, static_cast<uint16_t>(0x1E + 2 * g_machine->key_tail));
}

}  // namespace

bool key_available() { return g_machine->key_head != g_machine->key_tail; }

uint16_t key_take() {
    uint16_t key = g_machine->keys[g_machine->key_head];
    g_machine->key_head = (g_machine->key_head + 1) % 16;
    sync_bios_data_area();
    return key;
}

bool pc_key_press(uint8_t character, uint8_t scan) {
    const unsigned next = (g_machine->key_tail + 1) % 16;
    if (next == g_machine->key_head) return false;
    g_machine->keys[g_machine->key_tail] = static_cast<uint16_t>((scan << 8) | character);
    g_machine->key_tail = next;
    sync_bios_data_area();
    return true;
}

unsigned pc_keys_waiting() { return (g_machine->key_tail + 16 - g_machine->key_head) % 16; }

void bios_int16(Regs& r) {
    switch (hi(r.ax)) {
        case kKeyboardRead:
        case kKeyboardReadExtended:  // read a key, waiting for one
            while (!key_available()) machine_wait(kPollTime, true);
            r.ax = key_take();
            break;
        case kKeyboardPeek:
        case kKeyboardPeekExtended:  // is a key waiting? ZF clear and the key in AX, which stays in the buffer
            // The poll takes its time first, so a key that comes in meanwhile is seen by it.
            machine_wait(kPollTime, true);
            if (key_available()) {
                r.ax = g_machine->keys[g_machine->key_head];
                r.zf = false;
            } else {
                r.zf = true;
            }
            break;
        case kKeyboardShiftFlags: set_lo(r.ax, 0); break;  // shift flags: none held
        default: break;
    }
}
