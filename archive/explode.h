// Decoder for the PKWARE Data Compression Library "implode" format, the format of every
// stream in the magazine archive.
//
// The contract:
//   - `read` fills a buffer with up to `count` bytes of compressed input and returns how many
//     it placed there; 0 means the input has ended. The decoder asks for EXPLODE_READ_SIZE
//     bytes at a time and never calls it again after it has returned 0.
//   - `write` receives the decompressed output in blocks of exactly EXPLODE_BLOCK_SIZE bytes,
//     then one last block holding the rest (0 to 4,095 bytes; 0 when the output is a multiple
//     of the block size). A block is valid only during the call.
//   - `work` is the caller's working memory; nothing in it needs to survive between calls.
//     Its `stop` flag is cleared when decoding starts; a `write` that has all it wants sets it,
//     and the decoder then ends after that block with EXPLODE_STOPPED, decoding no further.
//   - `param` is handed back to both callbacks untouched.
//
// On a damaged stream the decoder stops at the first fault: the bytes decoded before it are
// delivered as a last (short) block, and the result names the fault. It never reads or writes
// outside its buffers, whatever the input holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

enum ExplodeResult : int {
    EXPLODE_OK = 0,                // the end code was reached
    EXPLODE_BAD_DICTIONARY = 1,    // header byte 1 is not 4, 5 or 6: nothing was delivered
    EXPLODE_BAD_LITERAL_MODE = 2,  // header byte 0 is not 0 or 1: nothing was delivered
    EXPLODE_BAD_DATA = 3,          // a match reaches back before the first output byte
    EXPLODE_ABORT = 4,             // the input ended before the header or the end code
    EXPLODE_STOPPED = 5,           // `write` set the work area's stop flag: decoding ended there
};

// A short description of a result, for messages.
const char* explode_result_text(int result);

constexpr unsigned EXPLODE_READ_SIZE = 2048;
constexpr unsigned EXPLODE_BLOCK_SIZE = 4096;

using ExplodeRead = unsigned (*)(uint8_t* buffer, unsigned count, void* param);
using ExplodeWrite = void (*)(const uint8_t* block, uint16_t length, void* param);

struct ExplodeWork {
    uint8_t input[EXPLODE_READ_SIZE + 8];  // compressed bytes from the read source
    // Output: the 4 KB before `block_start` is the dictionary (the previous block), the block
    // being filled follows it, and the tail takes a match that runs past the block end.
    uint8_t output[2 * EXPLODE_BLOCK_SIZE + 1024];
    bool stop;  // set by `write` when it wants no more output
};

int explode(ExplodeRead read, ExplodeWrite write, ExplodeWork* work, void* param);

// As explode, and also reports through `consumed` how many input bytes the stream occupied,
// its last partly used byte included (only meaningful when the result is EXPLODE_OK).
int explode_measured(ExplodeRead read, ExplodeWrite write, ExplodeWork* work, void* param,
                     size_t* consumed);

// Convenience for tools and tests: decodes a whole stream held in memory, appending the
// output to `out`.
int explode_buffer(const uint8_t* data, size_t size, std::vector<uint8_t>& out,
                   size_t* consumed = nullptr);
