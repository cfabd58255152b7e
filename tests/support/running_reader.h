// The reader in a window of its own, running while a test looks at the X server.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

// Standard output is read line by line as it comes; standard error goes to a file.
struct RunningReader {
    pid_t pid = -1;
    int out = -1;
    std::string pending, err_path;

    // Runs argv (no shell) with the environment variables `env` ("NAME=VALUE"; "NAME" alone
    // removes one) changed, in folder `cwd` when one is given.
    void start(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& err_file,
               const std::string& cwd = "");
    // The next line of standard output that starts with `start`, waiting for it as long as the
    // reader runs (up to a minute on a machine under load); "" when it never comes.
    std::string line_starting(const std::string& start);
    std::string err() const;
    // Ends the reader (SIGKILL).
    ~RunningReader();
};
