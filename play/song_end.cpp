#include "play/song_end.h"

#include <cstddef>

#include "music/sequencer.h"

namespace {
constexpr unsigned kOrders = 257;  // order positions 0..255, and one slot for "none"
constexpr unsigned kRowsPerOrder = 64;

size_t slot(int order, unsigned row) {
    const unsigned o = order < 0 || order > 255 ? 256u : static_cast<unsigned>(order);
    return size_t{o} * kRowsPerOrder + (row & 63);
}
}  // namespace

void song_end_reset(SongEnd& e) {
    e.seen.assign(size_t{kOrders} * kRowsPerOrder, 0);
    e.last_order = -2;
    e.last_row = 0;
}

bool song_end_row(SongEnd& e, int order, unsigned row) {
    if (e.seen.empty()) song_end_reset(e);
    // A pattern loop jumping back: the same order, back to the loop's start row, with a loop
    // count running. The rows it plays again are new once more.
    const bool loop_back = order == e.last_order && row <= e.last_row && row == song.loop_start_row &&
                           song.loop_counter != -2;
    if (loop_back)
        for (unsigned r = row; r <= e.last_row && r < kRowsPerOrder; ++r) e.seen[slot(order, r)] = 0;
    e.last_order = order;
    e.last_row = row;
    uint8_t& mark = e.seen[slot(order, row)];
    if (mark) return true;
    mark = 1;
    return false;
}
