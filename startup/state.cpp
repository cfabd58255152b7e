/*
 * Holds the start-up state as plain globals. startup_state_reset() assigns the same values as the
 * initialisers here, so change both lists together or a reset no longer matches a fresh load.
 */
#include "startup/state.h"

uint8_t chipset_index = 0;
uint16_t mode_number = 0;
bool music_enabled = false;
uint8_t hidden_page_byte = 0;
bool mouse_present = false;
bool music_playing = false;
int open_at_start = -1;
Screen current_screen = kScreenText;
SetupStep setup_step = kSetupNone;

void startup_state_reset() {
    chipset_index = 0;
    mode_number = 0;
    music_enabled = false;
    hidden_page_byte = 0;
    mouse_present = false;
    music_playing = false;
    open_at_start = -1;
    current_screen = kScreenText;
    setup_step = kSetupNone;
}
