// The music choice menu: the two modules or silence, chosen with keys or the mouse.
#pragma once

void music_choice_menu();
