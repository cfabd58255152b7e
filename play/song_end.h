// Where a song ends, as players that render a song once find it: at the first row read that
// was read before, whatever jump led back to it (to an earlier order, to the same order, or
// forward into orders already played). The rows a pattern loop plays again do not count.
#pragma once

#include <cstdint>
#include <vector>

struct SongEnd {
    std::vector<uint8_t> seen;  // one byte per order position and row: read before
    int last_order = -2;        // the row read before this one
    unsigned last_row = 0;
};

void song_end_reset(SongEnd& e);
// For each row read, with the sequencer's state as it is then: true when the song has ended,
// that is, this row was read before.
bool song_end_row(SongEnd& e, int order, unsigned row);
