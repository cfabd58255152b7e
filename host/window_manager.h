// What the desktop the window is on can do for it.
#pragma once

struct SDL_Window;

// Whether the window is on an X server that runs no window manager. SDL's full screen asks the
// manager for it (_NET_WM_STATE_FULLSCREEN); with none, SDL takes on the desktop's size while
// the window keeps its own, so the picture is cropped and the pointer offset. False on other
// video drivers, which have their own full screen.
bool without_window_manager(SDL_Window* window);
