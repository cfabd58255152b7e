// Scripted runs: a text file of commands, one a line, that drives the reader as a user would.
// The commands run as the machine's time passes: `wait N` lets N vertical retraces go by.
//
//   key NAME                 a key: Enter, Esc, Up, Down, Left, Right, Home, End, PgUp, PgDn,
//                            F1-F10, or one character
//   type TEXT                the characters of TEXT, one key each
//   move X Y                 the pointer to screen pixel (X, Y)
//   press left|right|both X Y  the pointer to (X, Y) and that button (or both) down
//   release                  every button up
//   click left|right|both X Y  press, one retrace, release
//   wait N                   N vertical retraces
//   shot NAME.png            the screen as a PNG file
//   state                    one line on standard output: the reader's screen and state
//   title                    one line on standard output: "title " and the window's title
//   # ...                    a comment; blank lines are ignored
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ScriptCommand {
    enum Kind { Key, Wait, Shot, Mouse, State, Memory, Title } kind;
    uint8_t character = 0, scan = 0;  // Key
    int x = 0, y = 0;                 // Mouse: the pointer in screen pixels
    uint16_t buttons = 0;             // Mouse: the buttons held from now on
    uint64_t frames = 0;              // Wait
    std::string file;                 // Shot
    unsigned line = 0;
};

// Parses a script; returns false with "LINE: reason" for the first malformed line.
bool parse_script(const std::string& text, std::vector<ScriptCommand>& commands, std::string& error);


// The `state` line: the screen shown, its page and last page (counted from 0), the selected
// item, the text colour, save mode, the open article (or -1), music playing and its module.
std::string reader_state_line();
// The `memory` line: data_end=SEG xms_blocks=N files_open=N rss_kb=N.
std::string memory_line();

// Runs a script against the machine: call script_step whenever the machine has waited.
struct ScriptRunner {
    std::vector<ScriptCommand> commands;
    size_t next = 0;
    uint64_t resume_frame = 0;  // a wait lasts until the machine reaches this frame
    uint64_t last_frame = 0;    // when the last command ran
    std::string shot_folder;    // where shots are written (relative names)
    std::string (*title)() = nullptr;  // the window's title for `title` (none: an empty one)
};
// Runs the commands that are due. Returns false when the script has run out: its last
// command (and wait) is done, two retraces have passed since, so the program has seen what the
// script did last, and the program polls for input with no key left to read.
bool script_step(ScriptRunner& runner, bool for_input);
