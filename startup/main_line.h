// The program's main line: entry, the start-up steps in their order, and the quit path.
#pragma once

#include <cstdint>

// The program's entry point. `load_segment` is where DOS loaded the image of `image_size`
// bytes; the command tail is read from the PSP. Never returns: the process ends through DOS.
[[noreturn]] void program_entry(uint16_t load_segment, uint32_t image_size);

// Shows both title pictures, each until its wait ends, and fades them out.
void title_pictures();

// Every quit request ends here: what start-up acquired is given back, text mode is set and
// the process ends.
[[noreturn]] void quit_path();

// Takes the program's data areas (article buffer, decoder work area, palette work buffer).
bool program_areas_init();

// True when the command tail (length byte, then characters) is the module switch: exactly two
// characters, the second an upper-case M.
bool is_module_switch(const uint8_t* tail);
