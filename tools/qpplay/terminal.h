// qpplay's terminal: the keys read at once from standard input (echo and line editing off, put
// back on every way out), the signals that stop, suspend and resize, the escape sequences of
// the arrows, and text cut to what the terminal can show on one line.
#pragma once

#include <termios.h>

#include <chrono>
#include <csignal>
#include <string>
#include <vector>

// Set by the signal handlers, read and cleared by the play loop.
extern volatile std::sig_atomic_t stop_signal;  // the signal that ends qpplay
extern volatile std::sig_atomic_t resized;      // the terminal's size changed
extern volatile std::sig_atomic_t suspending;   // Ctrl+Z: stop, with the terminal as it was
extern volatile std::sig_atomic_t continued;    // running again after a stop
void on_suspend(int);                            // the Ctrl+Z handler, taken again after a stop

struct Terminal {
    bool keys = false;     // keys are read from standard input, a terminal
    bool raw = false;      // its echo and line editing are off
    bool saved_ok = false;
    termios saved{};       // as qpplay found it, put back on every way out
    bool status = false;   // standard error is a terminal: the information and the status line
    int width = 80;        // its columns
};
extern Terminal term;

// The terminal as qpplay found it (safe in a signal handler).
void terminal_restore();
// Echo and line editing off, when the keys are read and qpplay is the terminal's foreground.
void terminal_keys_on();
// The terminal's width, from standard error.
void terminal_measure();
// Takes the signals that stop qpplay, and with `live` those that suspend and continue it.
void take_signals(bool live);
// `text` as the terminal may show it, at most `columns` wide, never wrapping.
std::string terminal_text(const std::string& text, int columns);
// The columns `text` (as terminal_text gives it) takes on the terminal.
int terminal_columns(const std::string& text);
// A line of information, "Label:    value", in rows of at most `columns`: broken after a space
// or a '/', or inside a word longer than a row, each row after the first under the value.
std::vector<std::string> terminal_rows(const std::string& text, int columns);
// Whether the terminal rewraps a line that is longer than its new width when made narrower, so
// that the line then takes more rows: tmux and most terminal emulators do; xterm and the Linux
// console cut the line instead.
bool terminal_reflows();

// The keys qpplay acts on, from what was typed: letters, and the escape sequences of the arrows.
enum class TerminalKey { Quit, Pause, Back, Forward, Next, Previous };
// The keys typed since the last call (none when the terminal is not raw).
std::vector<TerminalKey> read_keys();
// Waits until `until` or until a key is typed or a signal comes, whichever is first.
void wait_for(std::chrono::steady_clock::time_point until);
