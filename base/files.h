// File helpers shared by the host and the tools: whole-file reads that never block on a FIFO or
// a device, and writes that never follow a planted link and never leave a partial file in
// place of a good one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The path of `name` inside `folder` as DOS finds a file: the exact name when something of that
// name exists there (a link is not followed to decide), else the first entry whose name matches
// it without regard to case, else the exact name.
std::string path_in_folder(const std::string& folder, const std::string& name);

// Opens `path` for reading only when it is a regular file of at most `max_size` bytes, and sets
// `size`. The type is checked before the open, so a FIFO is never opened (and cannot block),
// and again on the descriptor. A link is followed only with `follow_link`. On failure returns
// -1 with a one-line reason in `error` ("PATH: a FIFO, not a file", "PATH: <strerror>"); errno
// is then ENOENT when nothing has that name.
int open_regular(const std::string& path, uint64_t max_size, uint64_t& size, std::string& error,
                 bool follow_link);

// Reads exactly `n` bytes at `offset` of an open file. A failure sets `error` to "PATH: " and the
// system's reason, or "PATH: ends before byte N" when the file is shorter.
bool read_exactly_at(int fd, const std::string& path, uint64_t offset, uint8_t* dst, size_t n,
                     std::string& error);

// `text` (a path, or a message holding one) as it may be printed on a terminal: every control
// character (C0, DEL and C1, which a terminal would act on: a name may hold an escape sequence
// that sets its title) and every byte that is not part of valid UTF-8 becomes '?'.
std::string printable(const std::string& text);

// The folder part of a path: "." for a bare name, "/" for a name in the root.
std::string folder_of(const std::string& path);

// Reads a whole regular file. A FIFO, a device or a folder is refused at once, without being
// opened for reading; a link is followed. On failure returns false and sets `error` to a
// one-line reason.
bool read_whole_file(const std::string& path, std::vector<uint8_t>& data, std::string& error,
                     uint64_t max_size = uint64_t{1} << 30);

// Reads the file `name` from inside the folder `dir`: `name` must be relative, must not climb
// with "..", and no link on the way may lead out of `dir`. Otherwise as read_whole_file.
bool read_file_inside(const std::string& dir, const std::string& name, std::vector<uint8_t>& data,
                      std::string& error, uint64_t max_size = uint64_t{1} << 30);

// A file being written: a fresh temporary file in the target's folder, created so that it
// cannot follow a link or open a file that already exists. `commit` flushes it to the disk, so
// that a crash after the rename never leaves an empty file where a good one was (a recording
// too: one flush at its end), and renames it over the target, which must be a regular file or
// absent; `abort` (or a failed commit) removes it, leaving whatever was there before.
struct SafeWrite {
    std::string target;
    std::string temp;  // empty once committed or aborted
    int fd = -1;
    bool failed = false;
    std::string error;
};

// Refuses a target that exists and is not a regular file (a link, a FIFO, a device, a folder).
bool safe_write_begin(SafeWrite& w, const std::string& path);
bool safe_write_data(SafeWrite& w, const uint8_t* data, size_t size);
bool safe_write_commit(SafeWrite& w);
void safe_write_abort(SafeWrite& w);

// Writes `data` through a SafeWrite in one go.
bool write_file_replacing(const std::string& path, const uint8_t* data, size_t size,
                          std::string& error);
