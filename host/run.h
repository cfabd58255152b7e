// Starts the reader: finds and checks the magazine, builds the machine, loads the program and
// runs it until it ends. Returns the process's exit code.
#pragma once

#include "host/options.h"

int run_reader(const HostOptions& options);

// Checks that FOLDER holds a program file the reader can start; on success fills `image`
// with its load image, and `missing` (when given) with the pieces of built-in data the file
// lacks, for which the reader uses the sample issue's own (bits of MissingPiece). Otherwise
// returns false with a one-line reason.
bool load_magazine(const std::string& folder, std::vector<uint8_t>& image, std::string& error,
                   unsigned* missing = nullptr);
