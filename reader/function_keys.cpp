/*
 * Turns a scan code into a music or cover action; F1 and F2 count as handled even with music
 * disabled, so the caller then does nothing more with the key.
 */
#include "reader/function_keys.h"

#include "archive/tables.h"
#include "input/keyboard.h"
#include "music/player.h"
#include "reader/cover.h"
#include "startup/state.h"

bool function_key(uint8_t scan) {
    switch (scan) {
        case kScanF1:
        case kScanF2:
            if (!music_enabled) break;
            if (music_playing) stop_music();
            start_module(module_file_name(scan == kScanF1 ? 1 : 2));
            break;
        case kScanF3:
            if (music_playing) stop_music();
            break;
        case kScanF10:
            stop_music();
            cover_screen();
            start_module(module_file_name(1));
            break;
        default: return false;
    }
    return true;
}
