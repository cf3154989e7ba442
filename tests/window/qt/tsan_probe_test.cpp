// ThreadSanitizer sees a worker that calls the window without the hand-over: the reports of
// the other tests are real silence, not suppressed noise.
#include <gtest/gtest.h>

#include "tests/support/program_runner.h"

TEST(ThreadSanitizer, ReportsAWorkerCallingTheWindowDirectly) {
    const ProgramRun run = RunProgram(
        TSAN_PROBE, {}, ".",
        {{"QT_QPA_PLATFORM", "offscreen"}, {"TSAN_OPTIONS", "halt_on_error=1 exitcode=66"}},
        std::chrono::seconds(60));
    EXPECT_EQ(run.ExitStatus, 66);
}
