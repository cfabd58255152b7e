/*
 * Each start tears down the machine that ran before, and the program is loaded before the data
 * areas and the player's own areas are placed.
 */
#include "play/player_machine.h"

#include "music/player.h"
#include "pc/loader.h"
#include "startup/lifetime.h"
#include "startup/memory.h"

bool player_machine_start(const MachineOptions& options, const std::vector<std::string>& environment) {
    pc_shutdown();
    pc_init(options);
    program_reset();
    const uint8_t program[16] = {0xCD, 0x20};  // int 20h
    if (!pc_load_program(program, sizeof program, "", environment)) return false;
    data_areas_reset(0x2000);
    return player_areas_init();
}
