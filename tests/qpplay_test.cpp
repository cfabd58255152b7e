// qpplay as a user meets it: what it refuses and how, its help, the WAV it renders to the
// song's end, several modules in turn, its status line on a terminal (and nothing of it
// elsewhere), and Ctrl+C or SIGTERM ending it at once.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/issue_fixture.h"
#include "tests/support/s3m_builder.h"

namespace {

const std::string kQpplay = QP_BINARY_DIR "/qpplay";

struct PtyResult {
    int exit_code = -1;
    std::string output;  // all the terminal showed
};

// Runs qpplay on a terminal of its own with SDL's silent sound device. When `signal_number`
// is given, sends it `delay_ms` after `wait_for` has appeared on the terminal. Gives up after
// 20 seconds.
PtyResult run_on_terminal(const std::vector<std::string>& args, int signal_number = 0, const std::string& wait_for = "",
                          int delay_ms = 0) {
    PtyResult r;
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0) return r;
    if (pid == 0) {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(kQpplay.c_str()));
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    const auto begin = std::chrono::steady_clock::now();
    bool sent = false;
    char buf[4096];
    for (;;) {
        pollfd p{master, POLLIN, 0};
        poll(&p, 1, 50);
        const ssize_t n = (p.revents & (POLLIN | POLLHUP)) ? read(master, buf, sizeof buf) : 0;
        if (n > 0) r.output.append(buf, static_cast<size_t>(n));
        if (n < 0 || (p.revents & POLLHUP && n <= 0)) break;  // the program ended: its terminal closed
        if (signal_number && !sent && r.output.find(wait_for) != std::string::npos) {
            std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
            kill(pid, signal_number);
            sent = true;
        }
        if (std::chrono::steady_clock::now() - begin > std::chrono::seconds(20)) {
            kill(pid, SIGKILL);
            break;
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    close(master);
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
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

// Every refusal is one line on standard error and exit status 2, with nothing played.
TEST(QpplayCommandLine, RefusesWithOneLineAndStatusTwo) {
    TempDir dir;
    write_bytes(dir.file("good.s3m"), named_module("good"));
    write_bytes(dir.file("text.s3m"), std::vector<uint8_t>(200, 'x'));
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
        {{"--wav", dir.file("o.wav"), dir.file("good.s3m"), dir.file("good.s3m")}, "--wav takes one module"},
        {{"--wav", dir.file("o.wav"), "--seconds", "86400", dir.file("good.s3m")}, "--wav renders at most 21600 seconds"},
        {{dir.file("text.s3m")}, "text.s3m: not an S3M module"},
        {{dir.file("refused.s3m")}, "refused.s3m"},
        {{dir.file("missing.s3m")}, "missing.s3m"},
        {{dir.file("good.s3m"), dir.file("text.s3m")}, "text.s3m: not an S3M module"},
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
        EXPECT_EQ(r.out, "");
    }
    EXPECT_TRUE(file_bytes(dir.file("o.wav")).empty()) << "nothing rendered for a refused module";
}

// --help names every option that is accepted, and --version the program's version.
TEST(QpplayCommandLine, HelpAndVersion) {
    const auto help = run_program({kQpplay, "--help"});
    EXPECT_EQ(help.exit_code, 0);
    for (const char* option : {"--wav OUT.wav", "--seconds N", "--card NAME", "--trace", "--length", "--help", "--version"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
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
// played (the cards' clocks run a little off the nominal tempo); --seconds cuts it.
TEST(QpplayWav, RendersToTheSongsEndUnlessCut) {
    TempDir dir;
    write_bytes(dir.file("m.s3m"), named_module("m"));
    for (const char* card : {"sb1", "sb16", "gus"}) {
        SCOPED_TRACE(card);
        auto r = run_program({kQpplay, dir.file("m.s3m"), "--card", card, "--wav", dir.file("m.wav")});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.err, "") << "no progress line when standard error is not a terminal";
        uint32_t rate = 0;
        const double seconds = wav_frames(dir.file("m.wav"), &rate).size() / 2.0 / 44100;
        EXPECT_NEAR(seconds, 7.68, 0.3);
        r = run_program({kQpplay, dir.file("m.s3m"), "--card", card, "--wav", dir.file("m.wav"), "--seconds", "1.5"});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_NEAR(wav_frames(dir.file("m.wav"), &rate).size() / 2.0 / 44100, 1.5, 0.05);
    }
}

// On a terminal a status line shows the module's name, the card, where the song is and the
// time against the song's length, rewritten in place; at the end the line is cleared. Several
// modules play one after another.
TEST(QpplayTerminal, AStatusLinePerModuleInTurn) {
    TempDir dir;
    write_bytes(dir.file("a.s3m"), named_module("First song"));
    write_bytes(dir.file("b.s3m"), named_module("Second\x1b]0;song"));
    const auto r = run_on_terminal({"--seconds", "0.4", "--card", "gus", dir.file("a.s3m"), dir.file("b.s3m")});
    EXPECT_EQ(r.exit_code, 0) << r.output;
    const size_t first = r.output.find("\r\x1b[KFirst song | Gravis UltraSound | order 0/2 pattern 0 row ");
    const size_t second = r.output.find("\r\x1b[KSecond?]0;song | Gravis UltraSound | order 0/2 pattern 0 row ");
    ASSERT_NE(first, std::string::npos) << r.output;
    ASSERT_NE(second, std::string::npos) << "a name's control characters are not sent to the terminal: " << r.output;
    EXPECT_LT(first, second);
    EXPECT_NE(r.output.find(" | 0:00 / 0:00"), std::string::npos) << "the time and the length cut to 0.4 s";
    EXPECT_EQ(r.output.substr(r.output.size() - 4), "\r\x1b[K") << "the terminal is left clean";

    const auto wav = run_on_terminal({"--wav", dir.file("a.wav"), dir.file("a.s3m")});
    EXPECT_EQ(wav.exit_code, 0) << wav.output;
    EXPECT_NE(wav.output.find("rendering " + dir.file("a.wav") + " | First song | Sound Blaster 16 | "), std::string::npos)
        << wav.output;
    EXPECT_NE(wav.output.find(" / 0:07"), std::string::npos) << "against the song's length";
}

// Ctrl+C on the terminal, or SIGTERM, stops the playing at once, with the status line cleared;
// a WAV cut short that way is complete for what it holds.
TEST(QpplaySignals, StopAtOnceAndLeaveTheTerminalClean) {
    TempDir dir;
    write_bytes(dir.file("m.s3m"), named_module("Long song"));
    for (const int s : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(s);
        const auto r = run_on_terminal({"--seconds", "600", dir.file("m.s3m")}, s, "Long song |");
        // A qpplay that went on playing would be killed after 20 s, with another status.
        EXPECT_EQ(r.exit_code, 128 + s) << r.output;
        EXPECT_EQ(r.output.substr(r.output.size() - 4), "\r\x1b[K") << r.output;
    }
    // 3,000 seconds take a few seconds to render: the signal comes well before the end.
    const auto wav = run_on_terminal({"--seconds", "3000", "--wav", dir.file("m.wav"), dir.file("m.s3m")}, SIGTERM, "rendering", 200);
    EXPECT_EQ(wav.exit_code, 128 + SIGTERM);
    const auto bytes = file_bytes(dir.file("m.wav"));
    ASSERT_GT(bytes.size(), 44u);
    const uint32_t data = bytes[40] | bytes[41] << 8 | bytes[42] << 16 | static_cast<uint32_t>(bytes[43]) << 24;
    EXPECT_EQ(data, bytes.size() - 44) << "the header counts what was written";
    EXPECT_GT(data, 0u);
}

}  // namespace
