// PNG files of the emulated screen.
#pragma once

#include <string>

#include "pc/render.h"

// Writes `frame` as an 8-bit RGB PNG; false with a reason when the file cannot be written.
bool write_png(const std::string& path, const Frame& frame, std::string& error);
