// DOS's program loader: builds the environment block and the PSP, and copies a program's load
// image into memory, as DOS does before it jumps to the program.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// `tail` is the command tail as typed after the program's name (at most 126 characters);
// `environment` holds NAME=VALUE strings. The load image goes to kLoadSegment.
bool pc_load_program(const uint8_t* image, uint32_t image_size, const std::string& tail,
                     const std::vector<std::string>& environment);
