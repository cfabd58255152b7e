// The program's lifetime. Loading the program gave every variable of every subsystem its first
// value and left no pointer into the machine's memory; `program_reset` does that again, so a
// process can build one machine after another (tools, tests, fuzz targets, benchmarks) and each
// run of the program starts as a fresh load does. Call it after `pc_init` and before the
// program's first operation. It touches no machine memory.
#pragma once

void program_reset();
