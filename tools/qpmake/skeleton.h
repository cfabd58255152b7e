// `qpmake new DIR`: a small issue to start from, which builds and opens as it is.
#pragma once

#include <string>

// Creates the folder `dir` (which must not exist) and writes the skeleton's sources into it.
bool write_skeleton(const std::string& dir, std::string& error);
