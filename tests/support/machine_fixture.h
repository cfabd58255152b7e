// A machine with a test issue loaded as DOS loads it and the program's tables and data areas
// set up, for tests that call the program's operations directly.
#pragma once

#include "pc/machine.h"
#include "tests/support/issue_fixture.h"

// The previous machine shut down and a new one built from `options`, with the program's state
// as a fresh load leaves it.
void start_machine(const MachineOptions& options);

// Packs `sources` into `dir`, starts a machine on that folder and loads the program. Returns
// false (with the reason in `error`) when any step fails.
bool start_machine_with_issue(const TempDir& dir, const IssueSources& sources, MachineOptions options,
                              std::string& error);

// A machine with only a tiny program loaded (it would end at once) and the player's data areas
// set up, for tests of the music player: the card, its ports and lines come from `options`,
// the environment block holds `environment`. The player has found no card yet. False when
// the program or the player's areas do not fit.
bool start_player_machine(MachineOptions options, const std::vector<std::string>& environment);

// A PCX file of the subset the reader shows, as the builder writes it (pcx_file of
// tools/qpmake/image_files.h): 8 bits, one plane, run-length coded, with the 256-colour palette
// (768 bytes of 8-bit components; a shorter one is padded with zeros) at its end.
std::vector<uint8_t> make_pcx(unsigned width, unsigned height, const std::vector<uint8_t>& pixels,
                              const std::vector<uint8_t>& palette);
// A CEL image: the 32-byte header (with x and y as given), a palette, the pixels.
std::vector<uint8_t> make_cel(unsigned width, unsigned height, const std::vector<uint8_t>& pixels,
                              unsigned x = 0, unsigned y = 0);
