// Reads back the PNG files the reader writes (8-bit RGB, unfiltered rows).
#pragma once

#include <string>

#include "pc/render.h"

bool read_png(const std::string& path, Frame& frame);
