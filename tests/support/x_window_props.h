// The names an X server holds for its top-level windows, read with Xlib as a window manager
// reads them: an oracle for the title bar that does not go through SDL.
#pragma once

#include <string>
#include <vector>

struct WindowNames {
    std::string net_wm_name;    // _NET_WM_NAME's bytes when its type is UTF8_STRING, else ""
    std::string wm_name_type;   // WM_NAME's type (STRING, COMPOUND_TEXT, ...), "" when it has none
    std::string wm_name;        // WM_NAME as its type has it, in UTF-8 (STRING is Latin-1)
    bool wm_name_whole = false; // every character of WM_NAME could be given in UTF-8
};

// The names of every top-level window on `display` (":N"); none when it cannot be opened.
std::vector<WindowNames> x_window_names(const std::string& display);
