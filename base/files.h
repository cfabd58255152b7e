// File helpers shared by the host and the tools: whole-file reads and writes that never leave a partial
// file in place of a good one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Reads a whole file. On failure returns false and sets `error` to a one-line reason.
bool read_whole_file(const std::string& path, std::vector<uint8_t>& data, std::string& error,
                     uint64_t max_size = uint64_t{1} << 30);

// Writes `data` to a temporary file beside `path`, then renames it over `path`, so that a
// failed write leaves whatever was there before.
bool write_file_replacing(const std::string& path, const uint8_t* data, size_t size,
                          std::string& error);

// A fresh file beside `path` for writing what will replace it: created with a new name that
// cannot be a link or an existing file. Returns its descriptor (and its name in `temp`), or -1
// with `error` set. A target that exists and is not a regular file is refused.
int create_replacement(const std::string& path, std::string& temp, std::string& error);
// Renames the finished replacement over `path`, when `path` is absent or a regular file; on
// failure removes the replacement.
bool install_replacement(const std::string& temp, const std::string& path, std::string& error);
