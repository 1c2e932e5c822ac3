// The program starts, runs its exit chain and ends with its exit code, and
// keeps the caller's line (standard output) free of local diagnostics.
#include <gtest/gtest.h>

#include "program/run_door.h"

namespace {

TEST(ProgramStart, EndsWithCodeZeroAndWritesNothingToStandardOutput) {
    program::door_result r = program::run({});
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("KESTREL"), std::string::npos) << r.err;
}

}  // namespace
