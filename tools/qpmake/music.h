// The sample issue's two modules, composed by program: synthesised 8-bit samples and patterns
// of chords, a bass line, a melody and drums, written as S3M files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// "module-calm" or "module-bright"; false for another name.
bool make_module(const std::string& name, std::vector<uint8_t>& out);
