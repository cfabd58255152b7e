// F10: the reader hides behind a stored text screen until a key is pressed.
#pragma once

void cover_screen();
