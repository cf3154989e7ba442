// Runs against real web servers from Debian, started on 127.0.0.1 with the configurations in
// tests/e2e/servers.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "tests/support/file_content.h"
#include "tests/support/program_runner.h"
#include "tests/support/rtf_reader.h"
#include "tests/support/temp_folder.h"
#include "tests/support/web_server.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::map<std::string, std::string> Headless() {
    return {{"QT_QPA_PLATFORM", "offscreen"},
            {"LC_ALL", "C.UTF-8"},
            {"LANG", ""},
            {"http_proxy", ""},
            {"no_proxy", ""},
            {"NO_PROXY", ""}};
}

void ExpectSampleInstalled(const TempFolder& work) {
    EXPECT_EQ(FileContent(work.Path("setup.exe")), std::string(70000, 'S'));
    EXPECT_EQ(FileContent(work.Path("data/readme.txt")), "read me\n");
    EXPECT_EQ(FileContent(work.Path("last.txt")), "last\n");
    bool logFound = false;
    for (const auto& entry : fs::directory_iterator(work.Root())) {
        if (entry.path().filename().string().starts_with("updated_")) {
            logFound = true;
            const auto lines = ReadRtfLines(entry.path().string());
            ASSERT_EQ(lines.size(), 19u);
            EXPECT_EQ(lines[5], "connecting to server");
            EXPECT_EQ(lines[7], "Total 3 files found.");
            EXPECT_EQ(lines[11], "> setup.exe was written as 70000 bytes.");
            EXPECT_EQ(lines[15], "> last.txt was written as 5 bytes.");
        }
    }
    EXPECT_TRUE(logFound);
}

// Each server refuses or allows TRACE in its own way; the run completes on every one, and the
// access log shows which requests the check took.
TEST(RealServers, EveryServerDeliversTheUpdate) {
    struct Row {
        const char* Name;
        WebServerKind Kind;
        std::vector<std::string> CheckLines; // the requests before the list's GET
    };
    const Row rows[] = {
        {"nginx", WebServerKind::Nginx, {"TRACE /upd HTTP/1.1", "HEAD /upd/list.txt HTTP/1.1"}},
        // lighttpd first redirects the folder to its slash form.
        {"lighttpd",
         WebServerKind::Lighttpd,
         {"TRACE /upd HTTP/1.1", "TRACE /upd/ HTTP/1.1", "HEAD /upd/list.txt HTTP/1.1"}},
        {"apache, TraceEnable Off",
         WebServerKind::ApacheTraceOff,
         {"TRACE /upd HTTP/1.1", "HEAD /upd/list.txt HTTP/1.1"}},
        {"apache, TraceEnable On", WebServerKind::ApacheTraceOn, {"TRACE /upd HTTP/1.1"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        TempFolder server;
        TempFolder work;
        WriteSampleUpdate(server.Root());
        const WebServer web(row.Kind, server.Root());
        ASSERT_TRUE(web.Listening()) << web.ErrorLog();

        const ProgramRun run = RunProgram(CORVANE_BINARY, {web.Url("/upd/list.txt")},
                                          work.Root().string(), Headless(), 120s);
        EXPECT_EQ(run.ExitStatus, 0);
        ExpectSampleInstalled(work);
        std::vector<std::string> expected = row.CheckLines;
        for (const char* target : {"list.txt", "setup.exe", "data/readme.txt", "last.txt"}) {
            expected.push_back("GET /upd/" + std::string(target) + " HTTP/1.1");
        }
        // A server may log a request after the next one has ended: the check's requests are
        // compared as a set, the rest in order.
        std::vector<std::string> logged = web.RequestLines(expected.size());
        const auto checkEnd = static_cast<long>(std::min(row.CheckLines.size(), logged.size()));
        std::sort(logged.begin(), logged.begin() + checkEnd);
        std::sort(expected.begin(), expected.begin() + checkEnd);
        EXPECT_EQ(logged, expected);
    }
}

TEST(RealServers, NginxWithoutTheUpdateEndsAtTheCheck) {
    TempFolder server;
    TempFolder work;
    WriteSampleUpdate(server.Root());
    fs::remove(server.Root() / "htdocs/upd/list.txt");
    const WebServer web(WebServerKind::Nginx, server.Root());
    ASSERT_TRUE(web.Listening()) << web.ErrorLog();
    const ProgramRun run = RunProgram(CORVANE_BINARY, {web.Url("/upd/list.txt")},
                                      work.Root().string(), Headless(), 120s);
    EXPECT_EQ(run.ExitStatus, 0);
    EXPECT_TRUE(fs::is_empty(work.Root()));
    EXPECT_EQ(web.RequestLines(2),
              (std::vector<std::string>{"TRACE /upd HTTP/1.1", "HEAD /upd/list.txt HTTP/1.1"}));
}

} // namespace
