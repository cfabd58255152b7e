// The pattern commands A to Z: what each does when its row is read and at every tick pass.
#pragma once

void row_action(unsigned voice);
void tick_action(unsigned voice);
struct Voice;
void glissando_step(Voice& v);
