// Every input that ever made a fuzz target fail is kept under tests/fuzz/regressions/<target>/
// and replayed here, so a fixed crash stays fixed; the seeds made from the sample issue's
// streams are replayed too.
#include <gtest/gtest.h>

#include <dirent.h>

#include "tests/fuzz/targets.h"
#include "tests/support/issue_fixture.h"

namespace {

TEST(FuzzRegressions, ReplayEveryKeptInput) {
    unsigned replayed = 0;
    for (unsigned t = 0; t < kFuzzTargetCount; ++t) {
        const std::string dir = std::string(QP_SOURCE_DIR) + "/tests/fuzz/regressions/" + kFuzzTargets[t].name;
        DIR* d = opendir(dir.c_str());
        if (!d) continue;
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] == '.') continue;
            SCOPED_TRACE(dir + "/" + e->d_name);
            auto bytes = file_bytes(dir + "/" + e->d_name);
            EXPECT_EQ(kFuzzTargets[t].run(bytes.data(), bytes.size()), 0);
            ++replayed;
        }
        closedir(d);
    }
    if (replayed == 0) GTEST_SKIP() << "no kept inputs";
}

// The targets themselves on a few inputs of each kind, so a target that stops building or
// crashes on ordinary data is caught by the normal run.
TEST(FuzzRegressions, TargetsRunOnOrdinaryInputs) {
    const std::vector<std::vector<uint8_t>> inputs = {{}, {0}, {0x00, 0x06, 0x82, 0x24, 0x25, 0x8F, 0x80, 0x7F},
                                                      std::vector<uint8_t>(5000, 0xC1), std::vector<uint8_t>(70000, 0x0D)};
    for (unsigned t = 0; t < kFuzzTargetCount; ++t)
        for (const auto& in : inputs) EXPECT_EQ(kFuzzTargets[t].run(in.data(), in.size()), 0) << kFuzzTargets[t].name;
}

}  // namespace
