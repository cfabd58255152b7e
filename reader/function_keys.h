// The function keys of the contents menu and the article viewer, which act the same in both.
#pragma once

#include <cstdint>

// The keys that work the same in the menu and the viewer: F1 and F2 start module 1 or 2 (when
// music is enabled), F3 stops the music, F10 shows the cover screen and then starts module 1.
// True when `scan` was one of them.
bool function_key(uint8_t scan);
