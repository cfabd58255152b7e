#include "display/backing_store.h"

#include "archive/tables.h"
#include "archive/xms_store.h"
#include "display/palette.h"
#include "display/screen.h"
#include "pictures/pcx.h"
#include "startup/memory.h"

namespace {

constexpr uint32_t kWindow = uint32_t{kWindowSegment} << 16;  // A000:0000 as a move address

void restore(unsigned bank4_bytes) {
    for (uint8_t bank = 0; bank < 5; ++bank) {
        select_bank(bank);
        xms_move(bank < 4 ? 65536 : bank4_bytes, xms_handle, bank * 65536u, 0, kWindow);
    }
}

}  // namespace

void backing_store_build() {
    xms_handle = xms_allocate(320);
    display_off();
    show_picture(fixed_stream_offset(issue, layout::kBackground));
    // The background palette is the background picture's own. A program file that does not
    // carry it apart gets it from the picture, which has just loaded it into the DAC.
    if (!issue.background_palette) {
        if (uint8_t* palette = data_area(layout::kPaletteSize)) {
            palette_read_block(0, 256, palette);
            issue.background_palette = palette;
        }
    }
    for (uint8_t bank = 0; bank < 5; ++bank) {
        select_bank(bank);
        xms_move(bank < 4 ? 65536 : kFullRestoreBank4, 0, kWindow, xms_handle, bank * 65536u);
    }
    clear_frame_buffer();
    display_on();
}

void backing_store_restore_full() {
    static const uint8_t kBlack[768] = {};
    // The palette goes through the DAC ports, which read it from wherever it is.
    palette_load(issue.background_palette ? issue.background_palette : kBlack);
    restore(kFullRestoreBank4);
}

void backing_store_restore_top() { restore(kTopRestoreBank4); }
