// The music choice menu: the two modules or silence, chosen with keys or the mouse.
#pragma once

// No saved bar and the first choice, as at program load.
void music_menu_reset();
void music_choice_menu();
