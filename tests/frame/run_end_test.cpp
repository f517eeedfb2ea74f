/*
 * Registers three handlers and checks that they get the exit code in reverse order of
 * registration, and that EndRun reports its own code by throwing RunEnded.
 */
#include "frame/run_end.h"

#include <gtest/gtest.h>

#include <vector>

namespace tolvane::frame {
namespace {

TEST(RunEnd, HandlersRunOnceLastFirstEvenWhenOneFails) {
    std::vector<std::string> calls;
    AtRunEnd([&](int code) { calls.push_back("log " + std::to_string(code)); });
    AtRunEnd([&](int) {
        calls.push_back("failing");
        // The exception leaves this handler, yet "log 50" must still follow.
        EndRun(1);
    });
    AtRunEnd([&](int code) { calls.push_back("files " + std::to_string(code)); });
    RunEndHandlers(50);
    RunEndHandlers(0);  // nothing is left to run
    EXPECT_EQ(calls, (std::vector<std::string>{"files 50", "failing", "log 50"}));
    try {
        EndRun(99);
        FAIL();
    } catch (const RunEnded& end) {
        EXPECT_EQ(end.code, 99);
    }
}

}  // namespace
}  // namespace tolvane::frame
