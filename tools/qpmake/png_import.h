// PNG pictures imported as the reader's own formats: full-screen pictures quantised to 256
// colours and written as PCX, the background keeping the reader's fixed colours, and cels
// mapped to the background palette.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

bool is_png(const std::vector<uint8_t>& data);

// The palette entries whose colours the reader relies on: its fixed colours (data/colours.h:
// transparent 0, the colour cycle, highlight, accent, shadow and the highlight bar's two) and
// the cursor shapes' colours (kArtCursorColours).
extern const uint8_t kReservedColours[15];

// A 6-bit DAC level as the 8-bit level it shows; an 8-bit colour as "#RRGGBB" for messages.
uint8_t widen(uint8_t v6);
std::string colour_text(const uint8_t* rgb);

// A cel's background palette (6-bit `palette6`) widened to 8 bits, with the entries the reader
// keeps for itself marked; false, with `error`, when there is no whole palette to map to.
struct CelPalette {
    uint8_t rgb[768];
    bool reserved[256];
};
bool cel_palette(const std::vector<uint8_t>& palette6, CelPalette& out, std::string& error);

// The entry of `p` nearest `rgb` (8-bit) that is not reserved, or a reserved one it matches
// exactly; `distance` gets the squared distance to it.
unsigned nearest_cel_entry(const CelPalette& p, const uint8_t rgb[3], long& distance);

// A 640x480 PNG (or, with `allow_mode13`, a 320x200 one, which the reader shows in mode 13h)
// as an 8-bit PCX with the resolution field of its mode. For the background (`keep_reserved`)
// the reserved entries keep the colours of `reserved_palette6` (6-bit) and the picture is
// drawn with the other entries. `note` tells of transparent pixels, which the screen cannot
// show. A PNG whose image data inflates beyond what its size can need is refused.
bool png_to_picture(const std::vector<uint8_t>& png, bool allow_mode13, bool keep_reserved,
                    const std::vector<uint8_t>& reserved_palette6, std::vector<uint8_t>& pcx, std::string& error,
                    std::string& note);

// A PNG as a cel in the background palette `palette6` (6-bit): a transparent pixel becomes 0,
// any other the nearest entry that is not reserved (or a reserved one it matches exactly).
// `far` names each source colour that landed far enough from its entry to see, with what it
// became (twenty of them, then how many more).
bool png_to_cel(const std::vector<uint8_t>& png, const std::vector<uint8_t>& palette6, std::vector<uint8_t>& cel,
                std::string& error, std::vector<std::string>& far);
