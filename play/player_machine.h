// A machine for the music player on its own (qpplay, the player's tests and benchmarks): a
// fresh machine from `options` with a tiny program loaded (it would end at once), the program
// reset as a fresh load leaves it, the data areas from 2000h and the player's own areas placed
// there. The environment block holds `environment`. False when the program or the areas do not
// fit.
#pragma once

#include <string>
#include <vector>

#include "pc/machine.h"

bool player_machine_start(const MachineOptions& options, const std::vector<std::string>& environment = {});
