// The one value a run ends with: a failure keeps its class and the system's own code and text
// up to the run, while the log reads the same whatever the cause.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <netdb.h>
#include <openssl/x509_vfy.h>
#include <optional>

#include "sequence/run_report.h"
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

// Parts sent with a pause between each two.
ScriptedReply Paced(std::vector<std::string> parts, std::chrono::milliseconds pause) {
    ScriptedReply reply;
    reply.Parts = std::move(parts);
    reply.PauseBetweenParts = pause;
    return reply;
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

// A connection that ends once the list's reply has begun (a reset in its body, a close inside
// its head) cut the reply; one that ends before any byte of it is the connection's failure.
TEST(RunOutcome, AReplyEndedAfterItBeganIsCut) {
    using namespace std::chrono_literals;
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n";
    struct Row {
        const char* Name;
        ScriptedReply List;
        FailureClass Class;
        int Code; // 0: none asked
    };
    ScriptedReply reset = Paced({head + "a.t", "xt"}, 300ms);
    reset.ResetAfter = true;
    ScriptedReply closedInHead = Paced({"HTTP/1.1 200 OK\r\nContent-"}, 0ms);
    closedInHead.CloseAfter = true;
    ScriptedReply closedBefore;
    closedBefore.CloseAfter = true;
    const Row rows[] = {
        {"a reset in the body", reset, FailureClass::Cut, ECONNRESET},
        {"a close inside the head", closedInHead, FailureClass::Cut, 0},
        {"a close before the reply", closedBefore, FailureClass::Connect, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        TempFolder folder;
        WorkingFolder here{folder.Root()};
        ScriptServer server([&row](const RecordedRequest& request) {
            return request.Method() == "TRACE" ? ScriptedReply::Of(HttpReply(200, "")) : row.List;
        });
        RecordingWindow window;
        TUpdateRun run(window, NoPacing(nullptr, false));
        run.FormCreate({server.Url("/upd/list.txt")});
        ASSERT_TRUE(window.Drive(run));
        EXPECT_EQ(run.Outcome().Step, RunStep::List);
        EXPECT_EQ(to_string(run.Outcome().Class), std::string(to_string(row.Class)));
        if (row.Code != 0) {
            EXPECT_EQ(run.Outcome().Cause.Code, row.Code);
        }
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

// The report's share is a fresh draw each run: about that share of runs, none at 0, all at 100.
TEST(RunReport, AShareOfRunsReports) {
    int drawn = 0;
    for (int i = 0; i < 2000; ++i) {
        drawn += DrawsReport(3000) ? 1 : 0;
        EXPECT_FALSE(DrawsReport(0));
        EXPECT_TRUE(DrawsReport(10000));
    }
    EXPECT_GT(drawn, 500);
    EXPECT_LT(drawn, 700);
}

// A report server that keeps sending (interim heads, or one-byte chunks with long extensions,
// each in time for every wait and the low-speed limit) is given up at the report's one bound.
TEST(RunReport, AServerThatDripsIsGivenUpInTime) {
    using namespace std::chrono_literals;
    const std::string pad(4000, 'x');
    std::vector<std::string> interim(40, "HTTP/1.1 103 Early Hints\r\nX-Pad: " + pad + "\r\n\r\n");
    std::vector<std::string> chunks(60, "1;pad=" + pad + "\r\na\r\n");
    chunks.insert(chunks.begin(), "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
    const std::pair<const char*, std::vector<std::string>> drips[] = {
        {"interim heads", interim},
        {"one-byte chunks", chunks},
    };
    for (const auto& [name, parts] : drips) {
        SCOPED_TRACE(name);
        ScriptServer server([&parts](const RecordedRequest&) { return Paced(parts, 2500ms); });
        const auto started = std::chrono::steady_clock::now();
        EXPECT_FALSE(SendReport(server.Url("/r?result=failed"), ProxyChoice{}));
        const auto took = std::chrono::steady_clock::now() - started;
        EXPECT_LT(took, 15s);
        EXPECT_GE(took, std::chrono::milliseconds(ReportTotalMs) - 100ms); // it did wait
        EXPECT_EQ(server.Requests().size(), 1u);
    }
}

// Exactly the documented fields, escaped, after any query the vendor's URL has; never a
// fragment, nor anything of the user's or the machine's.
TEST(RunReport, TheRequestCarriesOnlyTheDocumentedFields) {
    RunOutcome outcome;
    outcome.Result = RunResult::Failed;
    outcome.Failure = {RunStep::Entry,
                       "C:/Users/kim/secret.dll",
                       FailureClass::Http,
                       {CauseSource::Http, 503, "Service Unavailable"}};
    outcome.ReleaseBefore = "2026-09-21T14:13:20Z";
    outcome.Url = "https://kim:pw@updates.example.com/list.txt";
    outcome.Files = {{"secret.dll", EntryWay::Whole, 10, 200}};
    EXPECT_EQ(ReportRequestUrl("https://stats.example.com/r?app=x#top", outcome, 1234, "1.0.0"),
              "https://stats.example.com/r?app=x&result=failed&step=entry&error=http&http=503&"
              "from=2026-09-21T14%3A13%3A20Z&to=&bytes=1234&corvane=1.0.0");
    RunOutcome busy;
    busy.Result = RunResult::Busy;
    EXPECT_EQ(ReportRequestUrl("http://s/r", busy, 0, "1.0.0"),
              "http://s/r?result=busy&step=&error=&http=&from=&to=&bytes=0&corvane=1.0.0");
}

TEST(RunOutcomeFile, TheUrlKeepsNoUserOrPassword) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"https://kim:pw@host/upd/list.txt", "https://host/upd/list.txt"},
        {"http://kim@host:8080/list.txt?a=b@c", "http://host:8080/list.txt?a=b@c"},
        {"http://host/list.txt?user=a@b", "http://host/list.txt?user=a@b"},
        {"http://a@b@host/x", "http://host/x"},
        {"http://kim:pw@host/list.txt#part", "http://host/list.txt"},
        // Texts the client cannot read: a password with '#', '/' or '?' in it, or no URL.
        {"http://user:s3#cret@host/upd/list.txt", std::nullopt},
        {"http://user:s3/cret@host/upd/list.txt", std::nullopt},
        {"http://user:s3?cret@host/upd/list.txt", std::nullopt},
        // ... or that it reads as a host and port, the password's rest in the path or fragment.
        {"http://user:8443/s3cret@host/upd/list.txt", std::nullopt},
        {"http://user:12#s3cret@host/upd/list.txt", std::nullopt},
        {"user:s3cret@host/list.txt", std::nullopt},
        {"no url at all", std::nullopt},
    };
    for (const auto& [url, kept] : cases) {
        EXPECT_EQ(WithoutCredentials(url), kept) << url;
        RunOutcome outcome;
        outcome.Url = url;
        const std::string json = OutcomeJson(outcome, "1.0.0");
        EXPECT_EQ(json.find("s3"), std::string::npos) << json;
        EXPECT_EQ(json.find("cret"), std::string::npos) << json;
        if (!kept) {
            EXPECT_NE(json.find("\"url\": null"), std::string::npos) << json;
        }
    }
}

// A password the client cannot read past ('#' in it) reaches neither the outcome file nor the
// window, the log or the error box, whatever of the URL the client could use.
TEST(RunOutcomeFile, APasswordInAUrlTheClientCannotReadStaysOut) {
    TempFolder folder;
    WorkingFolder here{folder.Root()};
    ScriptServer server(NotFound);
    const std::string address = server.Url("/upd/list.txt").substr(std::string("http://").size());
    RecordingWindow window;
    TUpdateRun run(window, NoPacing(nullptr, false));
    run.FormCreate({"http://user:s3#cret@" + address});
    ASSERT_TRUE(window.Drive(run));
    EXPECT_EQ(run.Outcome().Class, FailureClass::Url);
    std::ifstream file(folder.Path("corvane-outcome.json"));
    const std::string json((std::istreambuf_iterator<char>(file)), {});
    EXPECT_NE(json.find("\"url\": null"), std::string::npos) << json;
    EXPECT_EQ(json.find("cret"), std::string::npos) << json;
    for (const std::string& call : window.Calls) {
        EXPECT_EQ(call.find("cret"), std::string::npos) << call;
    }
    for (const std::string& line : run.LogLines) {
        EXPECT_EQ(line.find("cret"), std::string::npos) << line;
    }
}

// A name that is no UTF-8 (an unsigned list in the system's code page) still gives a file
// that any JSON reader takes.
TEST(RunOutcomeFile, ANameThatIsNoUtf8StillGivesJson) {
    RunOutcome outcome;
    outcome.Result = RunResult::Updated;
    outcome.Files = {{"\xB0\xA1.txt", EntryWay::Whole, 3, 120}};
    const std::string json = OutcomeJson(outcome, "1.0.0");
    EXPECT_NE(json.find("\"name\": \"\xEF\xBF\xBD\xEF\xBF\xBD.txt\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"result\": \"updated\""), std::string::npos);
    EXPECT_NE(json.find("\"step\": null"), std::string::npos);
}

} // namespace
