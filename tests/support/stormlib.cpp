/*
 * Runs whole vectors through StormLib's PKWARE DCL code by two routes. The low-level pair, implode
 * and explode, pulls input and pushes output through callbacks that share one Io, so the output
 * grows as it is produced. The SComp pair works on flat buffers, so the output is sized before the
 * call and trimmed afterwards to the size handed back.
 */
#include "tests/support/stormlib.h"

#include <algorithm>
#include <cstring>

// The PKWARE DCL calling interface as StormLib exports it, and its SComp wrappers.
extern "C" {
unsigned int implode(unsigned int (*read_buf)(char* buf, unsigned int* size, void* param),
                     void (*write_buf)(char* buf, unsigned int* size, void* param), char* work_buf,
                     void* param, unsigned int* type, unsigned int* dsize);
unsigned int explode(unsigned int (*read_buf)(char* buf, unsigned int* size, void* param),
                     void (*write_buf)(char* buf, unsigned int* size, void* param), char* work_buf,
                     void* param);
int SCompImplode(void* out, int* out_size, void* in, int in_size);
int SCompExplode(void* out, int* out_size, void* in, int in_size);
}

namespace {
// Both vectors are borrowed and must outlive the library call. pos counts the input bytes already
// handed out and stays within in->size(), so the subtraction in read_buf cannot wrap.
struct Io {
    const std::vector<uint8_t>* in;
    size_t pos;
    std::vector<uint8_t>* out;
};

unsigned int read_buf(char* buf, unsigned int* size, void* param) {
    auto* io = static_cast<Io*>(param);
    size_t n = std::min<size_t>(*size, io->in->size() - io->pos);
    // Once the input is used up n is 0, and returning that tells the library there is no more.
    if (n) std::memcpy(buf, io->in->data() + io->pos, n);
    io->pos += n;
    return static_cast<unsigned int>(n);
}

void write_buf(char* buf, unsigned int* size, void* param) {
    auto* io = static_cast<Io*>(param);
    io->out->insert(io->out->end(), buf, buf + *size);
}
}  // namespace

std::vector<uint8_t> storm_implode(const std::vector<uint8_t>& data, bool ascii, unsigned dictionary) {
    std::vector<uint8_t> out;
    std::vector<char> work(1 << 16);
    Io io{&data, 0, &out};
    unsigned int type = ascii ? 1 : 0;
    unsigned int dsize = dictionary;
    implode(read_buf, write_buf, work.data(), &io, &type, &dsize);
    return out;
}

std::vector<uint8_t> storm_scomp_implode(const std::vector<uint8_t>& data) {
    std::vector<uint8_t> in = data;
    // Leaves room for data that grows when packed: 1,000 bytes get 3,024, and empty input still
    // gets 1,024.
    std::vector<uint8_t> out(data.size() * 2 + 1024);
    int size = static_cast<int>(out.size());
    if (!SCompImplode(out.data(), &size, in.data(), static_cast<int>(in.size()))) return {};
    out.resize(static_cast<size_t>(size));
    return out;
}

bool storm_explode(const std::vector<uint8_t>& stream, size_t expected_size, std::vector<uint8_t>& out) {
    std::vector<uint8_t> in = stream;
    out.assign(expected_size, 0);
    int size = static_cast<int>(out.size());
    if (!SCompExplode(out.data(), &size, in.data(), static_cast<int>(in.size()))) return false;
    out.resize(static_cast<size_t>(size));
    return true;
}

int storm_explode_stream(const std::vector<uint8_t>& stream, std::vector<uint8_t>& out) {
    // Kept from one call to the next, so two calls must not run at once.
    static std::vector<char> work(1 << 16);
    out.clear();
    Io io{&stream, 0, &out};
    return static_cast<int>(explode(read_buf, write_buf, work.data(), &io));
}
