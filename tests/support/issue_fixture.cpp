/*
 * Makes the inputs of tests and runs programs on them. A TempDir owns the folder,
 * test_issue_sources fills an issue with fixed seeds so that repeated calls give the same bytes,
 * and write_test_issue packs it into that folder. run_program forks, lets exec_child set up and
 * replace the child, and gathers both output streams until they end. The file helpers at the end
 * read and write whole files in binary.
 */
#include "tests/support/issue_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/corpus.h"

// mkdtemp fills in the X's in place, so the pattern must be a writable array. On failure the path
// falls back to /tmp itself, which the destructor's prefix test then keeps from being deleted.
TempDir::TempDir() {
    char pattern[] = "/tmp/qp67-test-XXXXXX";
    char* made = mkdtemp(pattern);
    path = made ? made : "/tmp";
}

TempDir::~TempDir() {
    if (path.rfind("/tmp/qp67-test-", 0) == 0) {
        // Write permission comes back first, because rm cannot empty a folder that a test has made
        // read-only.
        std::string cmd = "chmod -R u+w '" + path + "' 2>/dev/null; rm -rf '" + path + "'";
        if (std::system(cmd.c_str()) != 0) {
        }
    }
}

namespace {
std::vector<uint8_t> text(const std::string& s) { return {s.begin(), s.end()}; }
}  // namespace

std::vector<uint8_t> menu_line(const std::string& title) {
    std::vector<uint8_t> line(title.begin(), title.end());
    // The resize cuts as well as pads, so a title over 31 characters is shortened and a line is 33
    // bytes whatever its title.
    line.resize(31, ' ');
    line.push_back('\r');
    line.push_back('\n');
    return line;
}

std::vector<uint8_t> numbered_article(unsigned lines) {
    std::string s;
    for (unsigned i = 0; i < lines; ++i) s += "Line " + std::to_string(i + 1) + "\r\n";
    s += '\x1A';
    return {s.begin(), s.end()};
}

IssueSources test_issue_sources() {
    IssueSources s;
    for (unsigned i = 0; i < 487; ++i) {
        std::string title;
        // The literal is split because a hex escape takes in as many hex digits as follow:
        // unsplit, the C of Contents would become part of the number.
        if (i == 20) title = "\xAB" "Contents";
        if (i == 24) title = "First article";
        if (i == 25) title = "A picture";
        if (i == 33) title = "K\xA0r\x94m \x82s t\x94lt\x82s";  // Hungarian letters in CWI-2
        if (i == 444) title = "\xAB" "Hidden page";
        if (i == 445) title = "Hidden article";
        if (i == 446) title = "Hidden picture";
        auto line = menu_line(title);
        s.menu.insert(s.menu.end(), line.begin(), line.end());
    }
    // The first number is the row in the menu above, the second the kind: 1 for the articles, 2
    // for the pictures. Rows given an item here need their title in the loop to match.
    s.items.push_back({24, 1, text("The first article.\r\nIt has two lines.\r\n\x1a")});
    s.items.push_back({25, 2, sample_pixels(320, 200, 25)});
    s.items.push_back({33, 1, sample_text(30000, 33)});
    s.items.push_back({445, 1, sample_text(4096, 445)});
    s.items.push_back({446, 2, random_bytes(5000, 446)});
    s.cels.push_back({"UJ", sample_pixels(64, 32, 1)});
    s.cels.push_back({"MUSIC", sample_pixels(48, 48, 2)});
    s.background = sample_pixels(640, 480, 3);
    s.title1 = sample_pixels(640, 480, 4);
    s.title2 = sample_pixels(640, 480, 5);
    s.module1 = sample_text(181650, 6);
    s.module2 = random_bytes(136593, 7);
    s.intro = sample_pixels(640, 240, 8);
    return s;
}

std::string write_test_issue(const TempDir& dir, const IssueSources& sources) {
    std::vector<uint8_t> program;
    Diagnostics d;
    if (!pack_issue(sources, program, d)) return "";
    const std::string path = dir.file("QP#67.EXE");
    write_bytes(path, program);
    return path;
}

// The folder is entered before execv, so a relative argv[0] is looked up from `cwd`; execv does
// not search PATH. A variable is split at its first equals sign, so A=b=c sets A to b=c. Failures
// leave through _exit, which skips the exit handlers and stream buffers copied from the parent.
void exec_child(const std::vector<std::string>& argv, const std::string& cwd, const std::vector<std::string>& env) {
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    for (const auto& var : env) {
        const size_t eq = var.find('=');
        if (eq == std::string::npos) unsetenv(var.c_str());
        else setenv(var.substr(0, eq).c_str(), var.c_str() + eq + 1, 1);
    }
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
}

CommandResult run_program(const std::vector<std::string>& argv, const std::string& cwd,
                          const std::vector<std::string>& env) {
    int out_pipe[2], err_pipe[2];
    if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) return {-1, "", "pipe failed"};
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_RDONLY);
        dup2(null, 0);
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        // Only as 1 and 2: a process it leaves running (a server) must not hold the pipes open.
        for (int fd : {null, out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]})
            if (fd > 2) close(fd);
        exec_child(argv, cwd, env);
    }
    // The parent must give up its own write ends, or the reads below would never see the end of
    // the streams.
    close(out_pipe[1]);
    close(err_pipe[1]);
    CommandResult r{-1, "", ""};
    // Both pipes are polled together: reading one to its end first could leave the child blocked
    // on the other once that pipe is full.
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    int open_fds = 2;
    char buf[4096];
    while (open_fds > 0) {
        if (poll(fds, 2, -1) < 0) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n <= 0) {
                close(fds[i].fd);
                // poll skips negative descriptors, so a finished stream drops out while the other
                // is still read.
                fds[i].fd = -1;
                --open_fds;
            } else {
                (i == 0 ? r.out : r.err).append(buf, static_cast<size_t>(n));
            }
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal reports 128 plus its number, as shells do: SIGKILL, 9, gives 137.
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

// A missing file gives an empty vector, just as an empty file does.
std::vector<uint8_t> file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_bytes(const std::string& path, const std::vector<uint8_t>& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

void write_config(const TempDir& dir, bool music, uint8_t hidden_page) {
    write_bytes(dir.file("QP#67.CFG"), {1, static_cast<uint8_t>(music ? 1 : 0), 0x02, 0x4F, hidden_page});
}

std::vector<int16_t> wav_frames(const std::string& path, uint32_t* rate) {
    std::vector<int16_t> out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return out;
    uint8_t h[44];
    // Expects the plain 44-byte header, with the samples right behind it; byte 22 is the channel
    // count and byte 34 the bits per sample. On a mismatch `rate` is left untouched.
    if (std::fread(h, 1, 44, f) == 44 && std::memcmp(h, "RIFF", 4) == 0 && h[22] == 2 && h[34] == 16) {
        *rate = h[24] | h[25] << 8 | h[26] << 16 | static_cast<uint32_t>(h[27]) << 24;
        const uint32_t bytes = h[40] | h[41] << 8 | h[42] << 16 | static_cast<uint32_t>(h[43]) << 24;
        out.resize(bytes / 2);
        // Shrinks to the samples really read, so a file shorter than its header claims yields no
        // made-up zeros at the end.
        out.resize(std::fread(out.data(), 2, out.size(), f));
    }
    std::fclose(f);
    return out;
}
