// The reader's command line: every option is defined once, in the table in options.cpp, from
// which --help is made (and the manual page from it).
#pragma once

#include <string>
#include <vector>

#include "pc/machine.h"

struct HostOptions {
    HostOptions() { machine.svga_follows_program = true; }  // --svga auto
    MachineOptions machine;  // machine.folder is set by the run: the folder the reader's files go in
    std::string path;      // the magazine: its folder or its program file (empty: look for one)
    std::string sample;    // the issue opened when no magazine is given (empty: the installed one)
    std::string save_dir;  // where the reader's own files go (empty: the magazine folder if writable)
    bool headless = false;
    std::string script;  // a script file to run
    unsigned scale = 0;  // window scale, 0 = fit the desktop
    bool fullscreen = false;
    std::string audio_out;  // a WAV file that receives the sound
    bool mute = false;      // no sound device
    bool help = false;
    bool version = false;
    std::string tail;  // the DOS command tail: the module switch, when given, or --tail's text
    bool tail_given = false;  // --tail was given
    bool setup = false;       // ask the first-run questions again
    int open_item = -1;       // an item to open straight after start-up (--open)
    std::vector<std::string> environment;  // NAME=VALUE for the machine's environment block
};

// Parses argv. Returns false with a one-line reason for a bad command line.
bool parse_options(int argc, char** argv, HostOptions& options, std::string& error);
std::string options_help();
