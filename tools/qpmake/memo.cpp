/*
 * Keeps the switch and build number that every Memo shares.
 */
#include "tools/qpmake/memo.h"

namespace {
bool enabled = false;
// Ages entries: in build 5, a sweep drops those last used in build 3 or before.
unsigned build = 0;
}  // namespace

void memo_enable(bool on) { enabled = on; }
bool memo_enabled() { return enabled; }
void memo_next_build() { ++build; }
unsigned memo_build() { return build; }
