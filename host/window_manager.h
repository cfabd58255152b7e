// What the desktop the window is on can do for it.
#pragma once

#include <string>

struct SDL_Window;

// Whether the window is on an X server that runs no window manager. SDL's full screen asks the
// manager for it (_NET_WM_STATE_FULLSCREEN); with none, SDL takes on the desktop's size while
// the window keeps its own, so the picture is cropped and the pointer offset. False on other
// video drivers, which have their own full screen.
bool without_window_manager(SDL_Window* window);

// Gives an X window's WM_NAME, which a window manager without the UTF-8 name reads, the title
// (UTF-8) as that property is meant to hold it: Latin-1 where the title fits, else compound
// text. SDL writes the title's bytes there as they are, which such a manager shows as Latin-1.
// Where the X library cannot convert the title (a UTF-8 locale it does not know, or takes for
// another character set), WM_NAME gets `plain`, the title in ASCII; and _NET_WM_NAME, which SDL
// gives up on then, gets the title itself. Nothing on other video drivers.
void name_window(SDL_Window* window, const std::string& title, const std::string& plain);
