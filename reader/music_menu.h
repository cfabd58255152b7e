// The music choice menu: the two modules or silence, chosen with keys or the mouse.
#pragma once

// No saved bar and the first choice, as at program load.
void music_menu_reset();
void music_choice_menu();
// The line of the music text under the bar while the menu is open, else -1; and whether the
// message that music was not asked for is on the screen.
int music_menu_choice();
bool music_menu_telling();
