// The music player: five operations (initialise, load module, start, stop, shut down) and the
// reader's two calls above them. Playback runs from the card's interrupt; a single playing
// flag, set by start once everything is ready and cleared first by stop, says whether the
// handler runs the sequencer.
#pragma once

#include <cstdint>

// Every piece of the player's state back to its value at program load: no card, no module,
// empty tables, no handler installed, nothing placed in memory. (A song start is not this: it
// keeps some of the sequencer's values from one song to the next.)
void music_reset();

void start_module(const char* file_name);
void stop_music();
// The file name of the module last started while music plays; "none" otherwise.
const char* playing_module_name();

// The player's own data area: the DMA area, detection's test byte and message, the module's.
bool player_areas_init();
void player_initialise();
void player_start();
void player_stop();
void player_shut_down();
