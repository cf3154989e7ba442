// The one value a run ends with: a failure keeps its class and the system's own code and text
// up to the run, while the log reads the same whatever the cause.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <netdb.h>
#include <openssl/x509_vfy.h>

#include "sequence/update_run.h"
#include "tests/support/no_pacing.h"
#include "tests/support/recording_window.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_authority.h"
#include "tests/support/working_folder.h"
#include "tools/script_server.h"

namespace {

ScriptedReply NotFound(const RecordedRequest& /*request*/) {
    return ScriptedReply::Of(HttpReply(404, "no"));
}

TEST(RunOutcome, ACheckThatFailsKeepsItsClassAndTheSystemsCode) {
    setenv("SSL_CERT_FILE", TestAuthority().AuthorityFile.c_str(), 1);
    TempFolder folder;
    WorkingFolder here{folder.Root()};
    ScriptServer missing(NotFound);
    ScriptServer untrusted(NotFound,
                           {TestAuthority().UntrustedCertificate, TestAuthority().UntrustedKey});
    std::string closedPort;
    {
        const ScriptServer gone(NotFound);
        closedPort = gone.Url("/upd/list.txt");
    } // nothing listens there any more

    struct Row {
        const char* Name;
        std::string Url;
        FailureClass Class;
        CauseSource Source;
        std::int64_t Code; // 0: any the system gives
        const char* Text;  // "": any
    };
    const Row rows[] = {
        {"a name that does not resolve", "http://no-such-host.invalid/upd/list.txt",
         FailureClass::Dns, CauseSource::Resolver, 0, ""},
        {"a certificate from an unknown authority", untrusted.Url("/upd/list.txt"),
         FailureClass::Tls, CauseSource::TlsVerify, X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY,
         ""},
        {"a refused connection", closedPort, FailureClass::Connect, CauseSource::Errno,
         ECONNREFUSED, ""},
        {"a 404", missing.Url("/upd/list.txt"), FailureClass::Http, CauseSource::Http, 404,
         "Not Found"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        RecordingWindow window;
        TUpdateRun run(window, NoPacing(nullptr, false));
        run.FormCreate({row.Url});
        ASSERT_TRUE(window.Drive(run));
        const RunFailure& outcome = run.Outcome();
        EXPECT_EQ(outcome.Step, RunStep::Check);
        EXPECT_EQ(to_string(outcome.Class), std::string(to_string(row.Class)));
        EXPECT_EQ(to_string(outcome.Cause.Source), std::string(to_string(row.Source)));
        if (row.Code != 0) {
            EXPECT_EQ(outcome.Cause.Code, row.Code);
        } else {
            EXPECT_NE(outcome.Cause.Code, 0);
        }
        EXPECT_FALSE(outcome.Cause.Text.empty());
        if (*row.Text != '\0') {
            EXPECT_EQ(outcome.Cause.Text, row.Text);
        }
        // The log says what it always said.
        ASSERT_GE(run.LogLines.size(), 2u);
        EXPECT_EQ(run.LogLines.back(), "ERROR : server not response.");
    }
}

TEST(RunOutcome, ACompletedRunHasNoFailure) {
    TempFolder folder;
    WorkingFolder here{folder.Root()};
    ScriptServer server([](const RecordedRequest& request) {
        return ScriptedReply::Of(
            HttpReply(200, request.Target() == "/upd/list.txt" ? "a.txt" : "a"));
    });
    RecordingWindow window;
    TUpdateRun run(window, NoPacing(nullptr, false));
    run.FormCreate({server.Url("/upd/list.txt")});
    ASSERT_TRUE(window.Drive(run));
    EXPECT_TRUE(run.Completed);
    EXPECT_FALSE(run.Outcome().Failed());
}

} // namespace
