// The screen backing store: the menu background picture, decoded once and kept in the
// extended-memory block, copied back whenever a reader screen is rebuilt.
#pragma once

constexpr unsigned kTopRestoreBank4 = 4000;  // bytes of bank 4 a top restore copies
constexpr unsigned kFullRestoreBank4 = 45100;

void backing_store_build();
void backing_store_restore_full();
void backing_store_restore_top();
