// Test issues made in memory, temporary folders, and running the project's programs.
#pragma once

#include <string>
#include <vector>

#include "tools/qpmake/builder.h"

struct TempDir {
    std::string path;
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string file(const std::string& name) const { return path + "/" + name; }
};

// A small issue with the stored issue's telling rows: articles at 24, 33 and 445, pictures at
// 25 and 446, two cels, two modules of 181,650 and 136,593 bytes, titles, background and intro.
IssueSources test_issue_sources();

// A contents line: the title padded with spaces to 31 characters, then CR LF.
std::vector<uint8_t> menu_line(const std::string& title);
// An article of `lines` lines, each naming its number ("Line 1" on), ended by the end-of-file mark.
std::vector<uint8_t> numbered_article(unsigned lines);

// Packs `sources` into `dir`/QP#67.EXE and returns its path.
std::string write_test_issue(const TempDir& dir, const IssueSources& sources);

struct CommandResult {
    int exit_code;
    std::string out, err;
};
// Runs argv (no shell) with standard input closed, capturing both output streams, in folder
// `cwd` when one is given, with the environment variables `env` ("NAME=VALUE"; "NAME" alone
// removes one) changed.
// In a forked child: goes to folder `cwd` (when given), changes the environment as run_program
// says and runs argv[0]; exit status 126 when the folder cannot be entered, 127 when the
// program cannot be run.
[[noreturn]] void exec_child(const std::vector<std::string>& argv, const std::string& cwd,
                             const std::vector<std::string>& env);
CommandResult run_program(const std::vector<std::string>& argv, const std::string& cwd = "",
                          const std::vector<std::string>& env = {});

// A configuration file that skips the first run: the VESA card, no music.
void write_config(const TempDir& dir, bool music = false, uint8_t hidden_page = 0);

std::vector<uint8_t> file_bytes(const std::string& path);
// The samples of a 16-bit stereo WAV file, left and right in turn, and its rate; empty when the
// file is missing or of another kind.
std::vector<int16_t> wav_frames(const std::string& path, uint32_t* rate);
void write_bytes(const std::string& path, const std::vector<uint8_t>& data);
