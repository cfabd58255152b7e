// Fuzz targets: each takes outside bytes and feeds them to one parser or decoder of the reader
// or its tools. They are built into libFuzzer programs by the fuzz preset, and into the normal
// tests, which replay every input kept under tests/fuzz/regressions/<target>/.
#pragma once

#include <cstddef>
#include <cstdint>

int fuzz_explode(const uint8_t* data, size_t size);
int fuzz_pictures(const uint8_t* data, size_t size);      // PCX, cel and intro-plane sinks
int fuzz_text(const uint8_t* data, size_t size);          // page split and the text renderer
int fuzz_program_file(const uint8_t* data, size_t size);  // MZ header, load image, tables
int fuzz_s3m(const uint8_t* data, size_t size);           // loader, sequencer and either output
int fuzz_script(const uint8_t* data, size_t size);
int fuzz_sources(const uint8_t* data, size_t size);       // qpmake's text source converters
int fuzz_config(const uint8_t* data, size_t size);        // the configuration file's bytes
int fuzz_environment(const uint8_t* data, size_t size);   // BLASTER, ULTRASND and the search
int fuzz_reader(const uint8_t* data, size_t size);        // the whole reader on a program file

struct FuzzTarget {
    const char* name;
    int (*run)(const uint8_t*, size_t);
};
extern const FuzzTarget kFuzzTargets[];
extern const unsigned kFuzzTargetCount;
