// Sound-card detection: the quick probes of the first run, which say only whether a card is
// there.
#pragma once

bool first_run_gus_probe();
bool first_run_sb_probe();
