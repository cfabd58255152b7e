// Drawing primitives of the 256-colour reader screens: glyphs of the 8x16 font, text blocks
// with colour marks and cel references, shadowed menu glyphs, the page counter and the
// opaque button images. All write the frame buffer by the bank rule and never read it.
#pragma once

#include <cstdint>

#include "data/colours.h"
#include "data/text_format.h"

extern uint8_t text_colour;
void draw_reset();  // the text colour back to 4, as at program load

void draw_glyph(uint8_t c, uint8_t colour, unsigned x, unsigned y);
void draw_shadowed_glyph(uint8_t c, uint8_t colour, unsigned x, unsigned y);
// Draws `text` from (x0, y0) up to an end byte (0 or 1Ah) or the 20th line end; returns the
// position behind the last byte read.
const uint8_t* draw_text_block(const uint8_t* text, unsigned x0, unsigned y0);
void draw_page_counter(unsigned current, unsigned last);
void draw_image(uint32_t image_offset, unsigned x, unsigned y);
