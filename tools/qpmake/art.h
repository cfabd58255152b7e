// The sample issue's pictures, made by program: the menu background with its button bar, the
// button images, the cursor shapes, the title pictures, the cels, picture items and the intro
// image. Every byte is ours.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The art named `name` ("background", "buttons", "cursors", "title1", "title2", "cel-uj",
// "cel-music", "cel-disk", "cel-star-1" and the other shapes, "picture-fractal",
// "picture-julia", "picture-rings", "picture-stripes", "picture-terrain", "picture-plasma",
// "intro", "module-calm", "module-bright"); `font` is the 8x16 font for the
// lettering, `magazine` the magazine's name in CWI-2, lettered into the first title picture and
// the background's logo in place of the sample's (empty: the sample's). False for an unknown name.
bool make_art(const std::string& name, const std::vector<uint8_t>& font, std::vector<uint8_t>& out,
              const std::string& magazine = "");

// The names make_art knows, for a "did you mean" hint.
std::vector<std::string> art_names();

// The colours of the cursor shapes the art draws: outline, white, and the disk's body, label
// and shutter. A picture's palette keeps them beside the reader's fixed colours.
constexpr uint8_t kArtCursorColours[5] = {197, 254, 6, 18, 225};

// The background palette (6-bit components) the reader's fixed colours are chosen in.
std::vector<uint8_t> art_palette();

// The characters the art named `name` letters with the font, in CWI-2: the button
// labels (the music note among them) for "buttons" and "background", the title lettering for
// the titles; empty for art without lettering.
std::string art_lettering(const std::string& name, const std::string& magazine = "");
