// Every test starts with the program as a fresh load leaves it, whatever ran before it in the
// same process: the suite runs shuffled in one process, so no test may lean on another's state.
// A test that builds a machine (or a second one) resets again through its fixture.
#include <gtest/gtest.h>

#include "startup/lifetime.h"

namespace {

class FreshProgram : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { program_reset(); }
};

const bool registered = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshProgram);
    return true;
}();

}  // namespace
