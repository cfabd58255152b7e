// Starts the reader: finds and checks the magazine, builds the machine, loads the program and
// runs it until it ends. Returns the process's exit code.
#pragma once

#include "host/options.h"

int run_reader(const HostOptions& options);

// What a front end tells its user beside the reader's screen, without reading the program's
// state itself: the English line for the first run's Hungarian questions, whether they are
// waiting for an answer now, and the magazine's name for a title.
const char* first_run_hint();
bool reader_asking_first_run();
std::string magazine_title();

// Checks that FOLDER holds a program file the reader can start; on success fills `image`
// with its load image, and `missing` (when given) with the pieces of built-in data the file
// lacks, for which the reader uses the sample issue's own (bits of MissingPiece). Otherwise
// returns false with a one-line reason.
bool load_magazine(const std::string& folder, std::vector<uint8_t>& image, std::string& error,
                   unsigned* missing = nullptr);
// The same for the program file at PATH, which may be a link; a FIFO, device or folder is refused.
bool load_program_file(const std::string& path, std::vector<uint8_t>& image, std::string& error,
                       unsigned* missing = nullptr);
// Opens a program file for reading as the host and the machine's DOS both do: a link is
// followed, anything but a regular file is refused without waiting on it. -1 with a reason.
int open_program_file(const std::string& path, std::string& error);
