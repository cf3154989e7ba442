#pragma once

#include <vector>

#include "tests/support/no_pacing.h"
#include "tests/support/recording_window.h"
#include "tests/support/test_key.h"
#include "tools/script_server.h"

// No pacing, and the test publisher's key as the trust anchor.
inline RunOptions SignedRunOptions() {
    RunOptions options = NoPacing();
    options.LoadTrustAnchor = [] { return TestKeyAnchor(); };
    return options;
}

// One signed run in this process, with the test publisher's key, against a scripted server
// serving script (the list at /upd/list.txt): every request it made, in order.
inline std::vector<RecordedRequest> SignedRunServedBy(const ReplyScript& script) {
    ScriptServer server(script);
    RecordingWindow window;
    TUpdateRun run(window, SignedRunOptions());
    run.FormCreate({server.Url("/upd/list.txt")});
    EXPECT_TRUE(window.Drive(run));
    return server.Requests();
}
