// The run's one value on Windows: the class and the system's own code of a failed check come
// up from Winsock, as they do from POSIX on Linux.
#include <gtest/gtest.h>

#include <winsock2.h>

#include <set>

#include "sequence/update_run.h"
#include "tests/support/no_pacing.h"
#include "tests/support/recording_window.h"
#include "tests/support/temp_folder.h"
#include "tests/support/working_folder.h"
#include "tools/script_server.h"

namespace {

// The same answer whatever is asked for, so the check fails on the HTTP status and on nothing
// else.
ScriptedReply NotFound(const RecordedRequest& /*request*/) {
    return ScriptedReply::Of(HttpReply(404, "no"));
}

// Drives a complete run against three addresses that fail at different points: name lookup,
// connection and HTTP answer.
TEST(WindowsRunOutcome, ACheckThatFailsKeepsItsClassAndTheSystemsCode) {
    TempFolder folder;
    WorkingFolder here{folder.Root()};
    ScriptServer missing(NotFound);
    std::string closedPort;
    {
        // The server lives just long enough to give a real port number. After the block that port
        // is closed, so connecting to it is refused.
        const ScriptServer gone(NotFound);
        closedPort = gone.Url("/upd/list.txt");
    } // nothing listens there any more
    struct Row {
        const char* Name;
        std::string Url;
        FailureClass Class;
        CauseSource Source;
        std::int64_t Code; // 0: any the system gives
    };
    // Names under .invalid are reserved and never resolve. The lookup's error number can differ
    // from system to system, so that row asks only for one that is not 0.
    const Row rows[] = {
        {"a name that does not resolve", "http://no-such-host.invalid/upd/list.txt",
         FailureClass::Dns, CauseSource::Windows, 0},
        {"a refused connection", closedPort, FailureClass::Connect, CauseSource::Windows,
         WSAECONNREFUSED},
        {"a 404", missing.Url("/upd/list.txt"), FailureClass::Http, CauseSource::Http, 404},
    };
    std::set<std::string> seen;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        RecordingWindow window;
        TUpdateRun run(window, NoPacing(nullptr, false));
        run.FormCreate({row.Url});
        ASSERT_TRUE(window.Drive(run));
        const RunFailure& outcome = run.Outcome();
        EXPECT_EQ(outcome.Step, RunStep::Check);
        // Compared as text so that a failure prints the names of the classes.
        EXPECT_EQ(std::string(to_string(outcome.Class)), to_string(row.Class));
        EXPECT_EQ(std::string(to_string(outcome.Cause.Source)), to_string(row.Source));
        if (row.Code != 0) {
            EXPECT_EQ(outcome.Cause.Code, row.Code);
        } else {
            EXPECT_NE(outcome.Cause.Code, 0);
        }
        EXPECT_FALSE(outcome.Cause.Text.empty());
        // Class and code together, to show at the end that the three failures stay
        // distinguishable.
        seen.insert(std::string(to_string(outcome.Class)) + " " +
                    std::to_string(outcome.Cause.Code));
        ASSERT_FALSE(run.LogLines.empty());
        // The user reads the same line in all three cases; only the outcome tells the causes
        // apart.
        EXPECT_EQ(run.LogLines.back(), "ERROR : server not response.");
    }
    EXPECT_EQ(seen.size(), 3u);
}

} // namespace
