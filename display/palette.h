// The DAC colour table: loading, blacking out, BIOS block transfers and the fade to black.
#pragma once

#include <cstdint>

extern uint8_t* palette_work;  // 768 bytes: the fade's copy, the PCX loader's assembly area

void palette_reset();  // the work area forgotten, as at program load
bool palette_areas_init();
void palette_black();
void palette_load(const uint8_t* palette);
void palette_set_block(uint8_t first, uint16_t count, const uint8_t* table);
void palette_read_block(uint8_t first, uint16_t count, uint8_t* destination);
void palette_fade_out();
