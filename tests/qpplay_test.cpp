// qpplay as a user meets it: what it refuses and how, its help, the WAV it renders to the
// song's end or to the frame asked for, on standard output too, a list with a bad file in it,
// and on a terminal: the information on each module, a status line that fits the terminal
// (and nothing of it elsewhere), the keys, and signals ending it with the terminal put back.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "tests/support/issue_fixture.h"
#include "tests/support/s3m_builder.h"

namespace {

const std::string kQpplay = QP_BINARY_DIR "/qpplay";

// What a terminal that does not reflow its lines shows of what it was sent: a screen
// `columns` wide that moves to the next line when a character comes after its last column
// (and counts every time it had to), with carriage return, line feed and erase to the line's
// end; other escape sequences are passed over. Characters count one column each (UTF-8).
struct Screen {
    size_t columns = 80;
    std::vector<std::u32string> lines{U""};
    size_t row = 0, column = 0;
    int wraps = 0;

    void feed(const std::string& bytes) {
        for (size_t at = 0; at < bytes.size();) {
            const unsigned char c = static_cast<unsigned char>(bytes[at]);
            if (c == 0x1B && at + 1 < bytes.size() && bytes[at + 1] == '[') {
                size_t end = at + 2;
                while (end < bytes.size() && !(bytes[end] >= 0x40 && bytes[end] <= 0x7E)) ++end;
                if (end < bytes.size() && bytes[end] == 'K' && end == at + 2 && column < lines[row].size())
                    lines[row].resize(column);
                at = end + 1;
                continue;
            }
            char32_t code = c;
            size_t n = 1;
            if (c >= 0xC0) {
                n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
                code = c & (0x3F >> (n - 1));
                for (size_t k = 1; k < n && at + k < bytes.size(); ++k) code = code << 6 | (bytes[at + k] & 0x3F);
            }
            at += n;
            if (code == '\r') {
                column = 0;
            } else if (code == '\n') {
                next_line();
            } else if (code >= 0x20) {
                if (column >= columns) {
                    ++wraps;
                    next_line();
                    column = 0;
                }
                if (lines[row].size() <= column) lines[row].resize(column + 1, U' ');
                lines[row][column++] = code;
            }
        }
    }
    void next_line() {
        if (++row == lines.size()) lines.push_back(U"");
    }
    // The new width cuts what does not fit, and the cursor stays inside it.
    void resize(size_t new_columns) {
        columns = new_columns;
        for (auto& l : lines)
            if (l.size() > columns) l.resize(columns);
        column = std::min(column, columns);
    }
    // Every line shown, as plain ASCII ('?' for anything else), ending in a line feed.
    std::string text() const {
        std::string out;
        for (const auto& l : lines) {
            for (char32_t c : l) out += c < 0x80 ? static_cast<char>(c) : '?';
            out += '\n';
        }
        return out;
    }
};

// One thing done to qpplay on its terminal: once `wait_for` has appeared (after the previous
// step), and `delay_ms` later, the keys typed, the signal sent or the terminal resized.
struct Step {
    std::string wait_for;
    int delay_ms = 0;
    std::string keys;
    int signal = 0;
    size_t columns = 0;
};

struct PtyResult {
    int exit_code = -1;
    std::string output;           // all the terminal was sent
    Screen screen;                // what it shows at the end
    size_t steps_done = 0;
    std::vector<size_t> step_at;  // the output's size when each step acted
    std::vector<bool> echo_at;    // whether the terminal echoed keys just before each step
    bool echo_while_stopped = false;  // after a SIGTSTP step, with qpplay stopped
    bool echo_after = false, canonical_after = false;  // the terminal's modes once qpplay ended
};

bool echoes(int master, tcflag_t flag) {
    termios t{};
    return tcgetattr(master, &t) == 0 && (t.c_lflag & flag);
}

// Runs qpplay on a terminal of its own, `columns` wide, with SDL's silent sound device, and
// takes the steps in turn. As a shell with job control runs it: in a process group of its own
// in the terminal's foreground, under a parent in the terminal's session that waits for it and
// says when it stops. A SIGTSTP step waits until qpplay has stopped, notes the terminal's modes
// and continues it. Gives up after 20 seconds.
PtyResult run_on_terminal(const std::vector<std::string>& args, const std::vector<Step>& steps = {}, size_t columns = 100) {
    PtyResult r;
    r.screen.columns = columns;
    int report[2];
    if (pipe(report) != 0) return r;
    int master = -1;
    winsize size{};
    size.ws_row = 24;
    size.ws_col = static_cast<unsigned short>(columns);
    const pid_t shell = forkpty(&master, nullptr, nullptr, &size);
    if (shell < 0) return r;
    if (shell == 0) {
        close(report[0]);
        const pid_t player = fork();
        if (player == 0) {
            setpgid(0, 0);
            signal(SIGTTOU, SIG_IGN);
            tcsetpgrp(STDIN_FILENO, getpid());
            signal(SIGTTOU, SIG_DFL);
            close(report[1]);
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            // The Screen above cuts lines when made narrower, as xterm does; xterm says who it is so.
            setenv("XTERM_VERSION", "XTerm(379)", 1);
            unsetenv("TMUX");
            std::vector<char*> argv;
            argv.push_back(const_cast<char*>(kQpplay.c_str()));
            for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        setpgid(player, player);
        const std::string said = std::to_string(player) + "\n";
        if (write(report[1], said.data(), said.size()) < 0) _exit(126);
        for (;;) {
            int status = 0;
            if (waitpid(player, &status, WUNTRACED) != player) _exit(126);
            if (WIFSTOPPED(status)) {
                if (write(report[1], "s", 1) < 0) _exit(126);
                continue;
            }
            _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
        }
    }
    close(report[1]);
    std::string reported;
    const auto begin = std::chrono::steady_clock::now();
    const auto late = [&] { return std::chrono::steady_clock::now() - begin > std::chrono::seconds(20); };
    // Reads what the terminal and the shell have to say, waiting at most `ms` for it.
    char buf[4096];
    const auto take = [&](int ms) {
        pollfd p[2] = {{master, POLLIN, 0}, {report[0], POLLIN, 0}};
        if (poll(p, 2, ms) <= 0) return true;
        if (p[1].revents & POLLIN) {
            const ssize_t n = read(report[0], buf, sizeof buf);
            if (n > 0) reported.append(buf, static_cast<size_t>(n));
        }
        if (!(p[0].revents & (POLLIN | POLLHUP))) return true;
        const ssize_t n = read(master, buf, sizeof buf);
        if (n > 0) r.output.append(buf, static_cast<size_t>(n));
        return n > 0;  // otherwise the program ended: its terminal closed
    };
    while (reported.find('\n') == std::string::npos && !late()) take(20);
    const pid_t pid = std::atoi(reported.c_str());
    size_t searched_from = 0, shown = 0;
    while (take(20) && !late()) {
        while (r.steps_done < steps.size()) {
            const Step& s = steps[r.steps_done];
            if (r.output.find(s.wait_for, searched_from) == std::string::npos) break;
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(s.delay_ms);
            while (std::chrono::steady_clock::now() < until && take(5)) {
            }
            r.screen.feed(r.output.substr(shown));
            shown = r.output.size();
            r.step_at.push_back(r.output.size());
            r.echo_at.push_back(echoes(master, ECHO));
            searched_from = r.output.size();
            if (!s.keys.empty() && write(master, s.keys.data(), s.keys.size()) < 0) break;
            if (s.columns) {
                r.screen.resize(s.columns);
                size.ws_col = static_cast<unsigned short>(s.columns);
                ioctl(master, TIOCSWINSZ, &size);  // the kernel sends SIGWINCH
            }
            if (s.signal && pid > 0) {
                const size_t stops = std::count(reported.begin(), reported.end(), 's');
                kill(pid, s.signal);
                if (s.signal == SIGTSTP) {
                    while (std::count(reported.begin(), reported.end(), 's') == static_cast<std::ptrdiff_t>(stops) && !late()) take(5);
                    r.echo_while_stopped = echoes(master, ECHO);
                    kill(pid, SIGCONT);
                }
            }
            ++r.steps_done;
        }
    }
    if (late()) {
        if (pid > 0) kill(pid, SIGKILL);
        kill(shell, SIGKILL);
    }
    int status = 0;
    waitpid(shell, &status, 0);
    r.echo_after = echoes(master, ECHO);
    r.canonical_after = echoes(master, ICANON);
    close(master);
    close(report[0]);
    r.screen.feed(r.output.substr(shown));
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

// The status lines the terminal was sent between two points of the output, as written.
std::vector<std::string> status_lines(const std::string& output, size_t from = 0, size_t to = std::string::npos) {
    std::vector<std::string> lines;
    const std::string part = output.substr(from, to == std::string::npos ? to : to - from);
    for (size_t at = part.find("\r\x1b[K"); at != std::string::npos;) {
        const size_t next = part.find("\r\x1b[K", at + 4);
        std::string line = part.substr(at + 4, next == std::string::npos ? next : next - at - 4);
        if (!line.empty() && line.find('\n') == std::string::npos) lines.push_back(line);
        at = next;
    }
    return lines;
}

// A module of one order with a looped note: 64 rows at speed 6 and tempo 125, 7.68 seconds,
// under the name given.
std::vector<uint8_t> named_module(const std::string& name) {
    S3mLayout layout;
    layout.sample_length = 4000;
    layout.loop_end = 4000;
    layout.patterns = {{{0, 0, note(4, 0), 1, 64}}};
    auto m = build_s3m(layout);
    std::memset(m.data(), 0, 28);
    std::memcpy(m.data(), name.data(), std::min<size_t>(name.size(), 27));
    return m;
}

uint32_t u32_at(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// A WAV file's frames as its header counts them, when the header counts what the file holds.
size_t wav_header_frames(const std::vector<uint8_t>& bytes) {
    if (bytes.size() < 44 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || u32_at(bytes, 4) != bytes.size() - 8 ||
        u32_at(bytes, 40) != bytes.size() - 44)
        return 0;
    return u32_at(bytes, 40) / 4;
}

std::vector<std::string> folder_entries(const std::string& path) {
    std::vector<std::string> names;
    if (DIR* d = opendir(path.c_str())) {
        while (dirent* e = readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Every refusal is one line on standard error and exit status 2, with nothing played.
TEST(QpplayCommandLine, RefusesWithOneLineAndStatusTwo) {
    TempDir dir;
    write_bytes(dir.file("good.s3m"), named_module("good"));
    write_bytes(dir.file("text.s3m"), std::vector<uint8_t>(200, 'x'));
    write_bytes(dir.file("t\x1b]0;x\x07.s3m"), std::vector<uint8_t>(200, 'x'));
    auto refused = named_module("refused");
    refused.resize((4u << 20) + 1);  // larger than the player takes
    write_bytes(dir.file("refused.s3m"), refused);
    struct Case {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{}, "no module given"},
        {{"--bogus", dir.file("good.s3m")}, "unknown option --bogus"},
        {{dir.file("good.s3m"), "--seconds"}, "--seconds takes N"},
        {{"--seconds", "soon", dir.file("good.s3m")}, "--seconds takes a number"},
        {{"--card", "awe32", dir.file("good.s3m")}, "--card takes"},
        {{"--wav", "", dir.file("good.s3m")}, "--wav takes OUT.wav"},
        {{"--wav", dir.file("o.wav"), dir.file("good.s3m"), dir.file("good.s3m")}, "--wav takes one module"},
        {{"--wav", dir.file("o.wav"), "--seconds", "86400", dir.file("good.s3m")}, "--wav renders at most 21600 seconds"},
        {{"--wav", "-", "--trace", dir.file("good.s3m")}, "--trace prints to standard output, which --wav - takes"},
        {{dir.file("text.s3m")}, "text.s3m: not an S3M module; skipped"},
        {{dir.file("refused.s3m")}, "refused.s3m"},
        {{dir.file("missing.s3m")}, "missing.s3m"},
        {{dir.file("t\x1b]0;x\x07.s3m")}, "/t?]0;x?.s3m: not an S3M module; skipped"},
        {{"--wav", dir.file("o.wav"), dir.file("text.s3m")}, "not an S3M module"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv = {kQpplay};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(c.says);
        const auto r = run_program(argv);
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << "a name cannot send the terminal commands";
        EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(folder_entries(dir.path), (std::vector<std::string>{"good.s3m", "refused.s3m", "t\x1b]0;x\x07.s3m", "text.s3m"}))
        << "nothing rendered for a refused module";
    // A WAV is not written onto a terminal.
    const auto tty = run_on_terminal({"--wav", "-", dir.file("good.s3m")});
    EXPECT_EQ(tty.exit_code, 2);
    EXPECT_NE(tty.output.find("--wav - writes the WAV to standard output, a terminal"), std::string::npos) << tty.output;
}

// --help names every option that is accepted and the keys, and --version the program's version.
TEST(QpplayCommandLine, HelpAndVersion) {
    const auto help = run_program({kQpplay, "--help"});
    EXPECT_EQ(help.exit_code, 0);
    for (const char* option : {"--wav OUT.wav", "--seconds N", "--card NAME", "--trace", "--length", "-h, --help", "--version",
                               "--wav - writes", "q, Esc", "space", "Left, Right", "n, p",
                               "also when q or Esc ended the list after that", "141, and nothing said"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    EXPECT_EQ(run_program({kQpplay, "-h"}).out, help.out);
    for (size_t at = 0, end; at < help.out.size(); at = end + 1) {
        end = help.out.find('\n', at);
        ASSERT_NE(end, std::string::npos);
        EXPECT_LE(end - at, 79u) << help.out.substr(at, end - at);
    }
    const auto version = run_program({kQpplay, "--version"});
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_EQ(version.out, "qpplay " QP_VERSION "\n");
}

// Without --seconds a WAV holds the whole song, to where it first comes back to a row it
// played (the cards' clocks run a little off the nominal tempo); --seconds gives exactly that
// many seconds of frames, playing on past the song's end when it is longer.
TEST(QpplayWav, RendersToTheSongsEndOrExactlyTheCut) {
    TempDir dir;
    write_bytes(dir.file("m.s3m"), named_module("m"));
    for (const char* card : {"sb1", "sb16", "gus"}) {
        SCOPED_TRACE(card);
        auto r = run_program({kQpplay, dir.file("m.s3m"), "--card", card, "--wav", dir.file("m.wav")});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.err, "") << "no progress line when standard error is not a terminal";
        EXPECT_NEAR(wav_header_frames(file_bytes(dir.file("m.wav"))) / 44100.0, 7.68, 0.3);
        for (const auto& [seconds, frames] : {std::pair{"1.5", 66150u}, {"0.00002", 1u}, {"10", 441000u}}) {
            SCOPED_TRACE(seconds);
            r = run_program({kQpplay, dir.file("m.s3m"), "--card", card, "--wav", dir.file("m.wav"), "--seconds", seconds});
            ASSERT_EQ(r.exit_code, 0) << r.err;
            EXPECT_EQ(wav_header_frames(file_bytes(dir.file("m.wav"))), frames);
        }
    }
    // Past the song's end the sound goes on: the last second is not silence.
    uint32_t rate = 0;
    const auto frames = wav_frames(dir.file("m.wav"), &rate);
    ASSERT_EQ(frames.size(), 2 * 441000u);
    EXPECT_GT(std::count_if(frames.end() - 2 * 44100, frames.end(), [](int16_t v) { return std::abs(v) > 512; }), 44100);
    EXPECT_EQ(folder_entries(dir.path), (std::vector<std::string>{"m.s3m", "m.wav"}));
}

// --wav - writes the same WAV to standard output: into a pipe, whose header must give the
// length first, into a file, where it is rewritten at the end, and onto the end of a file
// opened for appending. One that cannot be written says so and fails.
TEST(QpplayWav, ToStandardOutput) {
    TempDir dir;
    write_bytes(dir.file("m.s3m"), named_module("m"));
    for (const auto& cut : {std::vector<std::string>{"--seconds", "3"}, std::vector<std::string>{}}) {
        SCOPED_TRACE(cut.empty() ? "to the song's end" : "cut");
        std::vector<std::string> args = {kQpplay, dir.file("m.s3m"), "--wav", dir.file("ref.wav")};
        args.insert(args.end(), cut.begin(), cut.end());
        ASSERT_EQ(run_program(args).exit_code, 0);
        const auto reference = file_bytes(dir.file("ref.wav"));
        ASSERT_GT(wav_header_frames(reference), 44100u);
        args[3] = "-";
        const auto piped = run_program(args);
        EXPECT_EQ(piped.exit_code, 0) << piped.err;
        EXPECT_EQ(piped.err, "");
        EXPECT_TRUE(std::vector<uint8_t>(piped.out.begin(), piped.out.end()) == reference) << "into a pipe";
        std::string line;
        for (const auto& a : args) line += "'" + a + "' ";
        ASSERT_EQ(run_program({"/bin/sh", "-c", line + "> " + dir.file("file.wav")}).exit_code, 0);
        EXPECT_TRUE(file_bytes(dir.file("file.wav")) == reference) << "into a file";
        write_bytes(dir.file("after.wav"), {'a', 'b', 'c'});
        ASSERT_EQ(run_program({"/bin/sh", "-c", line + ">> " + dir.file("after.wav")}).exit_code, 0);
        const auto appended = file_bytes(dir.file("after.wav"));
        EXPECT_TRUE(appended.size() > 3 && std::vector<uint8_t>(appended.begin() + 3, appended.end()) == reference)
            << "after what the file held";
    }
    const auto full = run_program({"/bin/sh", "-c", "'" + kQpplay + "' --wav - --seconds 2 '" + dir.file("m.s3m") + "' > /dev/full"});
    EXPECT_EQ(full.exit_code, 1);
    EXPECT_NE(full.err.find("qpplay: standard output: No space left on device"), std::string::npos) << full.err;
    EXPECT_EQ(std::count(full.err.begin(), full.err.end(), '\n'), 1) << full.err;
    // A reader that goes away (head has its bytes) ends it as it ends a filter: at once, with
    // nothing said, and the status of SIGPIPE.
    const auto cut = run_program({"/bin/bash", "-c", "'" + kQpplay + "' --wav - --seconds 600 '" + dir.file("m.s3m") +
                                                         "' | head -c 100 >/dev/null; echo \"status ${PIPESTATUS[0]}\" >&2"});
    EXPECT_EQ(cut.err, "status 141\n");
}

// With no sound device to play on, one line says so and what to do instead, and the status is 1.
TEST(QpplayCommandLine, WithoutASoundDeviceItSaysOneThing) {
    TempDir dir;
    write_bytes(dir.file("m.s3m"), named_module("Song"));
    const auto r = run_program({kQpplay, dir.file("m.s3m")}, "", {"SDL_AUDIODRIVER=no-such-driver"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.err.rfind("qpplay: no sound device to play on (", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("; --wav OUT.wav renders into a file\n"), std::string::npos) << r.err;
}

// A file that is not a module, or cannot be read, is named in one line when its turn comes and
// skipped; the others play, and the exit status says something was skipped.
TEST(QpplayList, PlaysTheOthersAndNamesWhatIsSkipped) {
    TempDir dir;
    write_bytes(dir.file("a.s3m"), named_module("First"));
    write_bytes(dir.file("b.s3m"), named_module("Second"));
    write_bytes(dir.file("bad.s3m"), std::vector<uint8_t>(300, 'x'));
    const std::vector<std::string> list = {dir.file("bad.s3m"), dir.file("a.s3m"), dir.file("missing.s3m"), dir.file("b.s3m")};

    std::vector<std::string> args = {"--seconds", "0.3"};
    args.insert(args.end(), list.begin(), list.end());
    const auto r = run_on_terminal(args);
    EXPECT_EQ(r.exit_code, 2) << r.output;
    const std::string screen = r.screen.text();
    const size_t bad = screen.find("qpplay: " + dir.file("bad.s3m") + ": not an S3M module; skipped\n");
    const size_t first = screen.find("Title:    First\n");
    const size_t missing = screen.find("qpplay: " + dir.file("missing.s3m") + ": No such file or directory; skipped\n");
    const size_t second = screen.find("Title:    Second\n");
    EXPECT_TRUE(bad < first && first < missing && missing < second && second != std::string::npos) << screen;

    args = {kQpplay, "--length"};
    args.insert(args.end(), list.begin(), list.end());
    const auto length = run_program(args);
    EXPECT_EQ(length.exit_code, 2);
    EXPECT_EQ(length.out, dir.file("a.s3m") + ": song_length=7.680\n" + dir.file("b.s3m") + ": song_length=7.680\n");
    EXPECT_EQ(std::count(length.err.begin(), length.err.end(), '\n'), 2) << length.err;
    EXPECT_NE(length.err.find("bad.s3m: not an S3M module; skipped"), std::string::npos) << length.err;
}

// On a terminal each module is introduced by a few lines (its file, title, size, the card and
// its length), then a status line shows the time against the length (or against --seconds,
// longer or shorter than the song), the module's name, the card and where the song is,
// rewritten in place; at the end the line is cleared. Several modules play one after another.
TEST(QpplayTerminal, InformationAndAStatusLinePerModuleInTurn) {
    TempDir dir;
    write_bytes(dir.file("a.s3m"), named_module("First song"));
    write_bytes(dir.file("b.s3m"), named_module("Second\x1b]0;song"));
    const auto r = run_on_terminal({"--seconds", "0.4", "--card", "gus", dir.file("a.s3m"), dir.file("b.s3m")});
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(r.screen.text(), "File:     " + dir.file("a.s3m") +
                                   "\nTitle:    First song"
                                   "\nModule:   4 channels, 1 instrument, 1 pattern, 2 orders"
                                   "\nCard:     Gravis UltraSound"
                                   "\nLength:   0:07, played for 0:00"
                                   "\nFile:     " +
                                   dir.file("b.s3m") +
                                   "\nTitle:    Second?]0;song"
                                   "\nModule:   4 channels, 1 instrument, 1 pattern, 2 orders"
                                   "\nCard:     Gravis UltraSound"
                                   "\nLength:   0:07, played for 0:00"
                                   "\n\n")
        << "a name's control characters are not sent to the terminal, and no status line is left";
    EXPECT_NE(r.output.find("\r\x1b[K0:00 / 0:00 | First song | Gravis UltraSound | order 0/2 pattern 0 row "), std::string::npos)
        << r.output;
    EXPECT_LT(r.output.find("| First song |"), r.output.find("| Second?]0;song |"));
    EXPECT_EQ(r.output.substr(r.output.size() - 4), "\r\x1b[K") << "the terminal is left clean";

    const auto wav = run_on_terminal({"--wav", dir.file("a.wav"), dir.file("a.s3m")});
    EXPECT_EQ(wav.exit_code, 0) << wav.output;
    EXPECT_NE(wav.output.find(" / 0:07 | rendering " + dir.file("a.wav") + " | First song | Sound Blaster 16 | "), std::string::npos)
        << wav.output;
    EXPECT_NE(wav.screen.text().find("\nLength:   0:07\n"), std::string::npos) << wav.screen.text();

    // A module without a name goes by its file's name, which cannot send the terminal commands
    // either.
    const std::string odd = dir.file("c\x1b[2J\x07.s3m");
    write_bytes(odd, named_module(""));
    const auto unnamed = run_on_terminal({"--seconds", "0.3", odd});
    EXPECT_EQ(unnamed.exit_code, 0) << unnamed.output;
    EXPECT_EQ(unnamed.output.find("\x1b[2J"), std::string::npos) << unnamed.output;
    EXPECT_NE(unnamed.screen.text().find("File:     " + dir.file("c?[2J?.s3m") + "\nTitle:    (none)\n"), std::string::npos)
        << unnamed.screen.text();
    EXPECT_NE(unnamed.output.find(" | " + dir.file("c?[2J?.s3m") + " | Sound Blaster 16 | "), std::string::npos) << unnamed.output;

    // A cut longer than the song: the line counts to the cut.
    const auto longer = run_on_terminal({"--seconds", "600", dir.file("a.s3m")}, {{" / 10:00 | First song", 0, "q"}});
    EXPECT_EQ(longer.exit_code, 0) << longer.output;
    EXPECT_NE(longer.screen.text().find("\nLength:   0:07, played for 10:00\n"), std::string::npos) << longer.screen.text();
}

// The status line and the information are cut to the terminal's width, so that nothing wraps,
// also after the terminal is made narrower or wider while the module plays; at the end the
// screen holds the information and no stray line.
TEST(QpplayTerminal, FitsTheTerminalWhenResized) {
    TempDir dir;
    const std::string file = dir.file("a module with a long name, \xc3\xa9t\xc3\xa9 1994.s3m");
    write_bytes(file, named_module("A long song name for the line"));
    const auto r = run_on_terminal({"--seconds", "600", file},
                                   {{" / 10:00 | A", 150, "", 0, 31}, {" / 10:00 | A", 150, "", 0, 120}, {"| order 0/2", 150, "q"}}, 47);
    EXPECT_EQ(r.exit_code, 0) << r.output;
    ASSERT_EQ(r.steps_done, 3u);
    EXPECT_EQ(r.screen.wraps, 0) << r.output;
    const size_t widths[] = {46, 30, 119};
    const auto columns_of = [](const std::string& l) {
        return static_cast<size_t>(std::count_if(l.begin(), l.end(), [](char c) { return (c & 0xC0) != 0x80; }));
    };
    for (size_t part = 0; part < 3; ++part) {
        SCOPED_TRACE(part);
        const auto lines = status_lines(r.output, part ? r.step_at[part - 1] : 0, r.step_at[part]);
        ASSERT_FALSE(lines.empty());
        size_t widest = 0;
        for (const std::string& l : lines) {
            EXPECT_LE(columns_of(l), widths[part]) << l;
            widest = std::max(widest, columns_of(l));
        }
        // Cut where the terminal's last column but one ends; wide, the line is whole.
        if (part < 2) {
            EXPECT_EQ(widest, widths[part]);
        }
    }
    const auto last = status_lines(r.output, r.step_at[1], r.step_at[2]);
    EXPECT_NE(last.back().find("| Sound Blaster 16 | order 0/2 pattern 0 row "), std::string::npos) << "wide again: " << last.back();
    const std::string screen = r.screen.text();
    EXPECT_EQ(screen.substr(screen.size() - 2), "\n\n") << "the status line is cleared: " << screen;
    // The information, printed at 47 columns, is wrapped rather than cut: each row fits, each
    // row after a line's first is under the value, and rejoined they are the whole lines.
    std::vector<std::string> lines;
    const std::string head = r.output.substr(0, r.output.find("\r\x1b[K"));
    std::istringstream rows(head);
    for (std::string row; std::getline(rows, row);) {
        if (!row.empty() && row.back() == '\r') row.pop_back();
        EXPECT_LE(columns_of(row), 46u) << row;
        if (row.rfind("          ", 0) != 0) {
            lines.push_back(row);
        } else {
            ASSERT_FALSE(lines.empty());
            lines.back() += (lines.back().back() == '/' ? "" : " ") + row.substr(10);
        }
    }
    ASSERT_EQ(lines.size(), 5u) << head;
    EXPECT_GT(std::count(head.begin(), head.end(), '\n'), 5) << "nothing was wrapped: " << head;
    EXPECT_EQ(lines[0].rfind("File:     " + dir.file("a module with a long name, "), 0), 0u) << lines[0];
    EXPECT_EQ(lines[0].substr(lines[0].size() - 9), " 1994.s3m") << lines[0];
    EXPECT_EQ(lines[1], "Title:    A long song name for the li");  // the header's 27 characters
    EXPECT_EQ(lines[2], "Module:   4 channels, 1 instrument, 1 pattern, 2 orders");
    EXPECT_EQ(lines[4], "Length:   0:07, played for 10:00");
}

// A terminal that rewraps its lines when made narrower (tmux, as most terminal emulators of
// today) makes the status line shown at that moment into several rows: all of them are
// cleared, so that below the information only the new line shows. What tmux itself shows is
// the oracle.
TEST(QpplayTerminal, NoPieceOfTheOldStatusLineIsLeftAfterAShrinkInTmux) {
    std::string program = run_program({"/bin/sh", "-c", "command -v tmux"}).out;
    if (program.empty()) GTEST_SKIP() << "no tmux";
    program.pop_back();
    TempDir dir;
    write_bytes(dir.file("m.s3m"), named_module("A song with a name long enough"));
    // A server of the test's own, on a socket of its own, ended at the end.
    const std::string socket = dir.file("tmux");
    const auto tmux = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {program, "-S", socket, "-f", "/dev/null"});
        return run_program(args, "", {"TMUX"});
    };
    const auto pane = [&] { return tmux({"capture-pane", "-p", "-t", "t"}).out; };
    // Waits, up to 20 seconds (only a fault takes that long), until the pane shows `what`.
    const auto until = [&](const std::function<bool(const std::string&)>& what) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        std::string shown = pane();
        while (!what(shown) && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            shown = pane();
        }
        return shown;
    };
    // The server it starts keeps what the client had open: nothing of the test's.
    ASSERT_EQ(run_program({"/bin/sh", "-c",
                           "'" + program + "' -S '" + socket + "' -f /dev/null new-session -d -s t -x 100 -y 20 "
                           "\"env SDL_AUDIODRIVER=dummy '" + kQpplay + "' --seconds 600 '" + dir.file("m.s3m") +
                           "'; sleep 60\" </dev/null >/dev/null 2>&1"},
                          "", {"TMUX"})
                  .exit_code,
              0);
    const std::string wide = until([](const std::string& p) { return p.find("| order 0/2") != std::string::npos; });
    ASSERT_NE(wide.find("| order 0/2"), std::string::npos) << wide;
    ASSERT_EQ(tmux({"resize-window", "-t", "t", "-x", "30"}).exit_code, 0);
    // The new line: the one row that starts with the time and is cut at 29 columns.
    const auto count_of = [](const std::string& text, const std::string& what) {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    };
    const std::string narrow = until([&](const std::string& p) {
        return p.find("| order") == std::string::npos && count_of(p, " / 10:00 | A song") == 1;
    });
    tmux({"send-keys", "-t", "t", "q"});
    tmux({"kill-server"});
    EXPECT_EQ(count_of(narrow, " / 10:00"), 1u) << narrow;
    EXPECT_EQ(narrow.find("| order"), std::string::npos) << narrow;
    EXPECT_EQ(narrow.find("| Sound Blaster"), std::string::npos) << narrow;
}

// Keys act at once and are not echoed: q and Esc quit, space pauses and plays on, Right and
// Left seek 10 seconds forward and back, n and p go to the next and the previous module
// (past a file skipped, which is named once). Keys qpplay does not know do nothing.
TEST(QpplayKeys, ActAtOnceAndAreNotEchoed) {
    TempDir dir;
    write_bytes(dir.file("a.s3m"), named_module("First"));
    write_bytes(dir.file("b.s3m"), named_module("Second"));
    write_bytes(dir.file("bad.s3m"), std::vector<uint8_t>(300, 'x'));
    const std::vector<std::string> list = {"--seconds", "60", dir.file("a.s3m"), dir.file("bad.s3m"), dir.file("b.s3m")};
    for (const char* quit : {"q", "\x1b"}) {
        const auto r = run_on_terminal(list, {{"| First |", 100, std::string("~") + quit}});
        EXPECT_EQ(r.exit_code, 0) << r.output;
        EXPECT_EQ(r.output.find('~'), std::string::npos) << "not echoed: " << r.output;
        EXPECT_EQ(r.output.find("Second"), std::string::npos) << "quit, not next: " << r.output;
        ASSERT_EQ(r.echo_at.size(), 1u);
        EXPECT_FALSE(r.echo_at[0]) << "echo is off while playing";
        EXPECT_TRUE(r.echo_after && r.canonical_after) << "and back on at the end";
    }

    // Pause for half a second: the song stands still, then goes on from where it was.
    const auto paused = run_on_terminal(list, {{"0:00 / 1:00 | First |", 300, " "}, {"paused |", 500, " "}, {" / 1:00 | First", 300, "q"}});
    EXPECT_EQ(paused.exit_code, 0);
    ASSERT_EQ(paused.steps_done, 3u) << paused.output;
    auto still = status_lines(paused.output, paused.step_at[0], paused.step_at[1]);
    still.erase(std::remove_if(still.begin(), still.end(), [](const std::string& l) { return l.find(" paused |") == std::string::npos; }),
                still.end());
    ASSERT_GE(still.size(), 2u) << "the line is shown while paused";
    for (const auto& l : still) EXPECT_EQ(l, still.front()) << "nothing moves while paused";
    const std::string held = still.front().substr(still.front().rfind(" row "));
    const auto after = status_lines(paused.output, paused.step_at[1], paused.step_at[2]);
    ASSERT_FALSE(after.empty());
    // A line drawn while the key was on its way may still say paused; every line after the
    // first that plays on does too.
    size_t playing = 0;
    while (playing < after.size() && after[playing].find("paused") != std::string::npos) ++playing;
    EXPECT_LE(playing, 1u) << after.front();
    for (size_t i = playing; i < after.size(); ++i) EXPECT_EQ(after[i].find("paused"), std::string::npos) << after[i];
    EXPECT_NE(after.back().substr(after.back().rfind(" row ")), held) << "playing on";

    // Right twice and Left once: 20 seconds on, then 10 back; each seek shows at once.
    const auto seek = run_on_terminal(list, {{"0:00 / 1:00 | First |", 200, "\x1b[C"},
                                             {"0:10 / 1:00 | First |", 0, "\x1bOC"},
                                             {"0:20 / 1:00 | First |", 0, "\x1b[D"},
                                             {"0:10 / 1:00 | First |", 0, "q"}});
    EXPECT_EQ(seek.exit_code, 0) << seek.output;
    EXPECT_EQ(seek.steps_done, 4u) << seek.output;
    ASSERT_EQ(seek.step_at.size(), 4u);
    // From one time to the other, with no time between shown.
    for (const auto& [part, from, to] : {std::tuple{0, "0:00 ", "0:10 "}, {1, "0:10 ", "0:20 "}, {2, "0:20 ", "0:10 "}}) {
        SCOPED_TRACE(part);
        const auto lines = status_lines(seek.output, seek.step_at[part], seek.step_at[part + 1]);
        ASSERT_FALSE(lines.empty());
        for (const auto& l : lines) EXPECT_TRUE(l.rfind(from, 0) == 0 || l.rfind(to, 0) == 0) << l;
        EXPECT_EQ(lines.back().rfind(to, 0), 0u) << lines.back();
    }

    // n to the second module, past the file skipped; p back to the first, and once more p
    // starts the first again.
    const auto moves = run_on_terminal(list, {{"| First |", 100, "n"}, {"| Second |", 100, "p"}, {"| First |", 100, "p"},
                                              {"| First |", 100, "q"}});
    EXPECT_EQ(moves.exit_code, 2) << "one file was skipped: " << moves.output;
    EXPECT_EQ(moves.steps_done, 4u) << moves.output;
    const std::string screen = moves.screen.text();
    size_t titles = 0;
    for (size_t at = screen.find("Title:    "); at != std::string::npos; at = screen.find("Title:    ", at + 1)) ++titles;
    EXPECT_EQ(titles, 4u) << screen;
    EXPECT_NE(screen.find("Title:    First\n"), std::string::npos);
    EXPECT_LT(screen.find("Title:    Second\n"), screen.rfind("Title:    First\n"));
    size_t skips = 0;
    for (size_t at = screen.find("skipped"); at != std::string::npos; at = screen.find("skipped", at + 1)) ++skips;
    EXPECT_EQ(skips, 1u) << "named once: " << screen;
}

// Ctrl+C, SIGTERM, SIGHUP and SIGQUIT stop the playing at once, with the status line cleared and
// the terminal's echo back; a WAV cut short that way is complete for what it holds, and no
// temporary file is left. Ctrl+Z stops it with the terminal put back, and it plays on when
// continued.
TEST(QpplaySignals, StopAtOnceAndLeaveTheTerminalClean) {
    TempDir dir;
    write_bytes(dir.file("m.s3m"), named_module("Long song"));
    for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(s);
        const auto r = run_on_terminal({"--seconds", "600", dir.file("m.s3m")}, {{"Long song |", 0, "", s}});
        // A qpplay that went on playing would be killed after 20 s, with another status.
        EXPECT_EQ(r.exit_code, 128 + s) << r.output;
        EXPECT_EQ(r.output.substr(r.output.size() - 4), "\r\x1b[K") << r.output;
        EXPECT_TRUE(r.echo_after && r.canonical_after);
    }
    for (const int s : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(s);
        // 3,000 seconds take a few seconds to render: the signal comes well before the end.
        const auto wav = run_on_terminal({"--seconds", "3000", "--wav", dir.file("m.wav"), dir.file("m.s3m")}, {{"rendering", 200, "", s}});
        EXPECT_EQ(wav.exit_code, 128 + s);
        const auto bytes = file_bytes(dir.file("m.wav"));
        EXPECT_GT(wav_header_frames(bytes), 0u) << "the header counts what was written";
        EXPECT_LT(wav_header_frames(bytes), 3000u * 44100);
        EXPECT_EQ(folder_entries(dir.path), (std::vector<std::string>{"m.s3m", "m.wav"})) << "no temporary file left";
        EXPECT_EQ(wav.output.substr(wav.output.size() - 4), "\r\x1b[K") << wav.output;
    }
    const auto stopped = run_on_terminal({"--seconds", "600", dir.file("m.s3m")},
                                         {{"Long song |", 100, "", SIGTSTP}, {"Long song |", 300, "q"}});
    EXPECT_EQ(stopped.exit_code, 0) << stopped.output;
    ASSERT_EQ(stopped.steps_done, 2u) << stopped.output;
    EXPECT_TRUE(stopped.echo_while_stopped) << "the terminal is put back while qpplay is stopped";
    EXPECT_FALSE(stopped.echo_at[1]) << "and taken again when it goes on";
    EXPECT_NE(stopped.output.find("\r\x1b[K", stopped.step_at[0]), std::string::npos);
    EXPECT_TRUE(stopped.echo_after);
}

}  // namespace
