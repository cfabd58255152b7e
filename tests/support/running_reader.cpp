/*
 * Keeps a child process running beside the test, with its standard output on a pipe and its errors
 * in a file. start must come before line_starting, which takes lines off `pending` and refills it
 * from the pipe. The destructor kills the child and closes the pipe.
 */
#include "tests/support/running_reader.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/issue_fixture.h"

void RunningReader::start(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& err_file,
                          const std::string& cwd) {
    err_path = err_file;
    int fds[2];
    if (pipe(fds) != 0) return;
    pid = fork();
    if (pid == 0) {
        dup2(open("/dev/null", O_RDONLY), 0);
        dup2(fds[1], 1);
        dup2(open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
        close(fds[0]);
        exec_child(argv, cwd, env);
    }
    close(fds[1]);
    out = fds[0];
}

// Lines that do not match are thrown away, so wait for lines in the order they are printed. A last
// line without a newline is never returned.
std::string RunningReader::line_starting(const std::string& start) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < until) {
        for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
            std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (line.rfind(start, 0) == 0) return line;
        }
        // Waits at most a second at a time, so that the deadline is checked even when nothing
        // arrives.
        pollfd p{out, POLLIN, 0};
        if (poll(&p, 1, 1000) < 0) return "";
        if (!(p.revents & (POLLIN | POLLHUP))) continue;
        char buffer[4096];
        const ssize_t n = read(out, buffer, sizeof buffer);
        if (n <= 0) return "";
        pending.append(buffer, static_cast<size_t>(n));
    }
    return "";
}

std::string RunningReader::err() const {
    const std::vector<uint8_t> bytes = file_bytes(err_path);
    return {bytes.begin(), bytes.end()};
}

RunningReader::~RunningReader() {
    // The test matters: kill with -1 would signal every process the user may signal.
    if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    if (out >= 0) close(out);
}
