// Starts the reader: finds and checks the magazine, builds the machine, loads the program and
// runs it until it ends. Returns the process's exit code.
#pragma once

#include "host/options.h"

int run_reader(const HostOptions& options);

