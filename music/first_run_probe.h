// The first run's quick sound-card probes, which say only whether a card is there; the player
// detects its card again, in full, each time it starts (music/card_detect.h).
#pragma once

void first_run_probe_reset();

bool first_run_gus_probe();
bool first_run_sb_probe();
