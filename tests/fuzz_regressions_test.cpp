// Every input that ever made a fuzz target fail is kept under tests/fuzz/regressions/<target>/
// and replayed here, so a fixed crash stays fixed; the seeds made from the sample issue's
// streams are replayed too.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <ctime>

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

// The fuzz run's summary counts the failing inputs that run wrote, not the ones kept from
// earlier runs; an input found again (written anew under its old name) counts.
TEST(FuzzReport, CountsOnlyTheInputsARunWrites) {
    TempDir dir;
    const std::string regressions = dir.file("regressions"), logs = dir.file("logs"), stamp = dir.file("stamp");
    for (const std::string& d : {regressions, regressions + "/s3m", regressions + "/sources", logs})
        ASSERT_EQ(mkdir(d.c_str(), 0755), 0) << d;
    const std::string kept_s3m = regressions + "/s3m/crash-old", kept_sources = regressions + "/sources/crash-kept";
    write_bytes(kept_s3m, {1});
    write_bytes(kept_sources, {2});
    write_bytes(stamp, {});
    write_bytes(logs + "/s3m.log", {});
    const std::string stats = "stat::number_of_executed_units: 29944\n";
    write_bytes(logs + "/sources.log", {stats.begin(), stats.end()});
    auto set_age = [](const std::string& path, long seconds_ago) {
        const struct timeval now_minus[2] = {{time(nullptr) - seconds_ago, 0}, {time(nullptr) - seconds_ago, 0}};
        ASSERT_EQ(utimes(path.c_str(), now_minus), 0) << path;
    };
    set_age(kept_s3m, 3600);
    set_age(kept_sources, 3600);
    set_age(stamp, 60);
    const std::vector<std::string> argv = {"/bin/bash", std::string(QP_SOURCE_DIR) + "/scripts/fuzz-report.sh", stamp,
                                           "1800", regressions, logs, "s3m", "sources", "text"};

    auto r = run_program(argv);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "s3m: ? executions in 1800 s, 0 failing inputs\n"
                     "sources: 29944 executions in 1800 s, 0 failing inputs\n"
                     "text: ? executions in 1800 s, 0 failing inputs\n");

    write_bytes(regressions + "/s3m/crash-new", {3});
    write_bytes(regressions + "/s3m/timeout-new", {4});
    write_bytes(regressions + "/s3m/notes.txt", {5});  // not an input libFuzzer writes
    write_bytes(kept_sources, {2});                    // found again
    r = run_program(argv);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_EQ(r.out, "s3m: ? executions in 1800 s, 2 failing inputs\n"
                     "sources: 29944 executions in 1800 s, 1 failing inputs\n"
                     "text: ? executions in 1800 s, 0 failing inputs\n");
}

}  // namespace
