// Finding the magazine the user means and loading its program file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The program file's name as DOS starts it; a file given by path may have any name.
constexpr const char* kProgramName = "QP#67.EXE";

// The magazine's folder and program file from PATH: a folder (its QP#67.EXE in any case), or the
// program file itself. Without PATH, ./QP#67.EXE, else the folder `sample` when given, else the
// installed sample issue. Otherwise false with a one-line reason.
bool find_magazine(const std::string& path, const std::string& sample, std::string& folder, std::string& program,
                   std::string& error);

// The sample issue's folder installed beside this program (<prefix>/share/qp67 for
// <prefix>/bin/qp67), or "" when there is none.
std::string installed_sample();

// Checks that FOLDER holds a program file the reader can start; on success fills `image`
// with its load image, `missing` (when given) with the pieces of built-in data the file
// lacks, for which the reader uses the sample issue's own (bits of MissingPiece), and `notes`
// (when given) with what else the user should hear about the file, a line each (bytes behind
// the archive, a cel directory cut short). Otherwise returns false with a one-line reason.
bool load_magazine(const std::string& folder, std::vector<uint8_t>& image, std::string& error,
                   unsigned* missing = nullptr, std::vector<std::string>* notes = nullptr);
// The same for the program file at PATH, which may be a link; a FIFO, device or folder is refused
// at once, without waiting on it.
bool load_program_file(const std::string& path, std::vector<uint8_t>& image, std::string& error,
                       unsigned* missing = nullptr, std::vector<std::string>* notes = nullptr);
