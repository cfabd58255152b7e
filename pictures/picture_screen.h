// The picture screen: a picture item of the contents menu shown full-screen.
#pragma once

// Shows a picture item full-screen until a key or a click, then brings the menu back.
void view_picture_item(unsigned item);
