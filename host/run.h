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
