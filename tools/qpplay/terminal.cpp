#include "tools/qpplay/terminal.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>

namespace {

void on_stop(int s) { stop_signal = s; }
void on_resize(int) { resized = 1; }
void on_continue(int) { continued = 1; }

void on_fatal(int s) {
    terminal_restore();
    std::raise(s);  // the handler was reset: the default action, as without it
}

// Where an escape sequence starting at `at` ends (one past it), or 0 when it is not complete.
size_t escape_end(const std::string& typed, size_t at) {
    if (at + 1 >= typed.size()) return 0;
    const char kind = typed[at + 1];
    if (kind == 'O') return at + 2 < typed.size() ? at + 3 : 0;
    if (kind != '[') return at + 1;  // Esc, then another key
    for (size_t i = at + 2; i < typed.size(); ++i)
        if (typed[i] >= 0x40 && typed[i] <= 0x7E) return i + 1;
    return 0;
}

}  // namespace

volatile std::sig_atomic_t stop_signal = 0;
volatile std::sig_atomic_t resized = 0;
volatile std::sig_atomic_t suspending = 0;
volatile std::sig_atomic_t continued = 0;
void on_suspend(int) { suspending = 1; }

Terminal term;

// Safe in a signal handler: tcsetattr is.
void terminal_restore() {
    if (term.raw) tcsetattr(STDIN_FILENO, TCSANOW, &term.saved);
    term.raw = false;
}

// Echo and line editing off, so that a key acts at once and is not shown. Only for the
// terminal's foreground: a background process that changed it would be stopped.
void terminal_keys_on() {
    if (!term.keys || term.raw || tcgetpgrp(STDIN_FILENO) != getpgrp()) return;
    if (!term.saved_ok) {
        if (tcgetattr(STDIN_FILENO, &term.saved) != 0) return void(term.keys = false);
        term.saved_ok = true;
    }
    termios t = term.saved;
    t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &t) == 0) term.raw = true;
}

void terminal_measure() {
    winsize w{};
    term.width = ioctl(STDERR_FILENO, TIOCGWINSZ, &w) == 0 && w.ws_col > 0 ? w.ws_col : 80;
}

// Ctrl+C, SIGTERM, SIGHUP (the terminal closed), SIGQUIT and SIGPIPE (the reader of standard
// output gone) end the playing at once and leave a complete WAV file; the sound library is told
// to leave them alone. While playing on the device Ctrl+Z stops it with the terminal put back.
void take_signals(bool live) {
    setenv("SDL_NO_SIGNAL_HANDLERS", "1", 1);
    struct sigaction a {};
    sigemptyset(&a.sa_mask);
    a.sa_flags = SA_RESTART;
    a.sa_handler = on_stop;
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) sigaction(s, &a, nullptr);
    a.sa_handler = on_resize;
    sigaction(SIGWINCH, &a, nullptr);
    if (live) {
        a.sa_handler = on_suspend;
        sigaction(SIGTSTP, &a, nullptr);
        a.sa_handler = on_continue;
        sigaction(SIGCONT, &a, nullptr);
    }
    if (term.keys) {
        a.sa_handler = on_fatal;
        a.sa_flags = SA_RESETHAND;
        for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) sigaction(s, &a, nullptr);
    }
}

// `text` as the terminal may show it, at most `columns` wide: a character it would act on, or
// one not valid in the locale's encoding, shows as '?'; the text ends before the character that
// would pass the last column, so the line never wraps.
std::string terminal_text(const std::string& text, int columns) {
    std::string out;
    int used = 0;
    std::mbstate_t state{};
    for (size_t at = 0; at < text.size();) {
        wchar_t c = 0;
        size_t n = std::mbrtowc(&c, text.data() + at, text.size() - at, &state);
        int width = 1;
        bool shown = false;
        if (n == static_cast<size_t>(-1) || n == static_cast<size_t>(-2)) {
            state = std::mbstate_t{};
            n = 1;
        } else {
            if (n == 0) n = 1;
            width = wcwidth(c);
            shown = width >= 0;
            if (!shown) width = 1;
        }
        if (used + width > columns) break;
        out += shown ? text.substr(at, n) : "?";
        used += width;
        at += n;
    }
    return out;
}

int terminal_columns(const std::string& text) {
    int used = 0;
    std::mbstate_t state{};
    for (size_t at = 0; at < text.size();) {
        wchar_t c = 0;
        size_t n = std::mbrtowc(&c, text.data() + at, text.size() - at, &state);
        if (n == static_cast<size_t>(-1) || n == static_cast<size_t>(-2) || n == 0) {
            state = std::mbstate_t{};
            n = 1;
            c = L'?';
        }
        used += std::max(wcwidth(c), 1);
        at += n;
    }
    return used;
}

std::vector<std::string> terminal_rows(const std::string& text, int columns) {
    constexpr size_t kIndent = 10;  // "Title:    ": the values start in one column
    std::vector<std::string> rows;
    std::string rest = terminal_text(text, INT32_MAX);  // shown as it may be: every byte one it keeps
    for (bool first = true;; first = false) {
        const std::string lead = first ? "" : std::string(kIndent, ' ');
        const int room = columns - static_cast<int>(lead.size());
        if (room < 8) {  // too narrow to wrap usefully: cut
            rows.push_back(terminal_text(lead + rest, columns));
            break;
        }
        const std::string fits = terminal_text(rest, room);
        if (fits.size() == rest.size()) {
            rows.push_back(lead + rest);
            break;
        }
        size_t take = fits.find_last_of(" /");
        take = take == std::string::npos || (first && take < kIndent) ? fits.size() : take + 1;
        if (take == 0) take = 1;
        std::string row = rest.substr(0, take);
        while (!row.empty() && row.back() == ' ') row.pop_back();
        rows.push_back(lead + row);
        rest.erase(0, take);
        while (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
        if (rest.empty()) break;
    }
    return rows;
}

bool terminal_reflows() {
    if (std::getenv("TMUX")) return true;  // tmux's panes, whatever holds them
    const char* name = std::getenv("TERM");
    if (name && std::strcmp(name, "linux") == 0) return false;
    return !std::getenv("XTERM_VERSION");
}

std::vector<TerminalKey> read_keys() {
    std::vector<TerminalKey> keys;
    if (!term.raw) return keys;
    std::string typed;
    char buffer[64];
    for (int waits = 0;;) {
        ssize_t n;
        while ((n = read(STDIN_FILENO, buffer, sizeof buffer)) > 0) typed.append(buffer, static_cast<size_t>(n));
        // A lone Esc is a key; the rest of an arrow's sequence may be a moment behind it.
        const size_t esc = typed.rfind('\x1b');
        if (esc == std::string::npos || escape_end(typed, esc) || waits++) break;
        pollfd p{STDIN_FILENO, POLLIN, 0};
        poll(&p, 1, 30);
    }
    for (size_t at = 0; at < typed.size();) {
        const char c = typed[at];
        if (c != '\x1b') {
            if (c == 'q' || c == 'Q') keys.push_back(TerminalKey::Quit);
            if (c == ' ') keys.push_back(TerminalKey::Pause);
            if (c == 'n' || c == 'N') keys.push_back(TerminalKey::Next);
            if (c == 'p' || c == 'P') keys.push_back(TerminalKey::Previous);
            ++at;
            continue;
        }
        const size_t end = escape_end(typed, at);
        if (end == at + 1 || typed.size() == at + 1) {
            keys.push_back(TerminalKey::Quit);
            ++at;
            continue;
        }
        if (!end) break;  // a sequence cut short: ignored
        if (typed[end - 1] == 'C') keys.push_back(TerminalKey::Forward);
        if (typed[end - 1] == 'D') keys.push_back(TerminalKey::Back);
        at = end;
    }
    return keys;
}

// Waits until `until` or until a key is typed or a signal comes, whichever is first.
void wait_for(std::chrono::steady_clock::time_point until) {
    const auto left = until - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return;
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    const timespec timeout{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    pollfd p{STDIN_FILENO, POLLIN, 0};
    ppoll(&p, term.raw ? 1 : 0, &timeout, nullptr);
}
