#include "music/player.h"

#include "startup/state.h"

// The player itself (loading, sequencing, the sound cards) is not part of this build yet: with
// music enabled the calls keep the playing flag as the reader expects it, and no sound is made.
void start_module(const char*) {
    if (!music_enabled) return;
}

void stop_music() {
    if (!music_enabled) return;
    music_playing = false;
}
