// A list of 64 MiB, the most a body kept in memory may be, of one-byte entries: the run's peak
// memory stays within a few times the body's size, signed or not, where each entry's own string
// once took a gigabyte before any signature was checked.
#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include "http/http_client.h"
#include "tests/support/no_pacing.h"
#include "tests/support/recording_window.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_key.h"
#include "tests/support/working_folder.h"
#include "tools/script_server.h"

namespace {

// The process's peak resident memory starts again from what it holds now.
void ResetPeakMemory() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// The peak resident memory since the last reset, in bytes (VmHWM).
std::size_t PeakMemory() {
    std::ifstream status("/proc/self/status");
    std::string name;
    std::size_t kilobytes = 0;
    while (status >> name) {
        if (name == "VmHWM:") {
            status >> kilobytes;
            return kilobytes * 1024;
        }
        status.ignore(4096, '\n');
    }
    return 0;
}

std::size_t CurrentMemory() {
    std::ifstream status("/proc/self/status");
    std::string name;
    std::size_t kilobytes = 0;
    while (status >> name) {
        if (name == "VmRSS:") {
            status >> kilobytes;
            return kilobytes * 1024;
        }
        status.ignore(4096, '\n');
    }
    return 0;
}

TEST(ListMemory, AListOfOneByteEntriesCostsLittleMoreThanItsBody) {
    std::string body;
    body.reserve(MaxBodyInMemory);
    while (body.size() < MaxBodyInMemory) {
        body += "a,";
    }
    const auto list = std::make_shared<const std::string>(
        "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    body = std::string();
    struct Row {
        const char* Name;
        bool Signed;
        RunStep Step;
        FailureClass Class;
    };
    const Row rows[] = {
        {"unsigned", false, RunStep::List, FailureClass::Memory},
        {"signed, without a signature", true, RunStep::Signature, FailureClass::Http},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        TempFolder folder;
        WorkingFolder here{folder.Root()};
        ScriptServer server([&list](const RecordedRequest& request) {
            if (request.Target() == "/upd/list.txt") {
                ScriptedReply reply;
                reply.Prepared = list;
                return reply;
            }
            return ScriptedReply::Of(HttpReply(request.Method() == "TRACE" ? 200 : 404, ""));
        });
        RecordingWindow window;
        RunOptions options = NoPacing();
        if (row.Signed) {
            options.LoadTrustAnchor = [] { return TestKeyAnchor(); };
        }
        const std::size_t before = CurrentMemory();
        ResetPeakMemory();
        {
            TUpdateRun run(window, options);
            run.FormCreate({server.Url("/upd/list.txt")});
            ASSERT_TRUE(window.Drive(run));
            EXPECT_EQ(run.Outcome().Step, row.Step);
            EXPECT_EQ(run.Outcome().Class, row.Class);
        }
        const std::size_t peak = PeakMemory() - std::min(PeakMemory(), before);
        std::cout << row.Name << ": peak memory " << peak / (1024 * 1024)
                  << " MiB above the test's for a list of " << MaxBodyInMemory / (1024 * 1024)
                  << " MiB\n";
        RecordProperty(row.Signed ? "signed_peak_mib" : "unsigned_peak_mib",
                       static_cast<int>(peak / (1024 * 1024)));
        // The body, its growth while it arrives, and at most a bounded list: never 1 GB.
        EXPECT_LT(peak, 6 * MaxBodyInMemory);
    }
}

} // namespace
