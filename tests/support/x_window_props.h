// What an X server holds of its top-level windows, read with Xlib as a window manager or the
// screen reads it: an oracle for the title bar and the picture that does not go through SDL.
#pragma once

#include <cstdint>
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

// The pixels the server holds for the top-level window whose _NET_WM_NAME starts with `name`,
// as 0x00RRGGBB row by row; none (0x0) when there is no such window.
struct WindowImage {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
};
WindowImage x_window_image(const std::string& display, const std::string& name);
