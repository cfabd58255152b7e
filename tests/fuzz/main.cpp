// A libFuzzer program for one target, chosen at build time by QP_FUZZ_TARGET.
#include "tests/fuzz/targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return QP_FUZZ_TARGET(data, size); }
