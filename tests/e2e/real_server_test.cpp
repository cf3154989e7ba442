// Runs against real web servers from Debian, started on 127.0.0.1 with the configurations in
// tests/e2e/servers.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "tests/support/file_content.h"
#include "tests/support/folder_snapshot.h"
#include "tests/support/headless.h"
#include "tests/support/program_runner.h"
#include "tests/support/rtf_reader.h"
#include "tests/support/signed_folder.h"
#include "tests/support/temp_folder.h"
#include "tests/support/web_server.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The sample's three files and a log that says so; a signed run says one line more, and
// fetches every file before it writes the first.
void ExpectSampleInstalled(const TempFolder& work, bool signedRun) {
    EXPECT_EQ(FileContent(work.Path("setup.exe")), std::string(70000, 'S'));
    EXPECT_EQ(FileContent(work.Path("data/read me.txt")), "read me\n");
    EXPECT_EQ(FileContent(work.Path("last.txt")), "last\n");
    bool logFound = false;
    for (const auto& entry : fs::directory_iterator(work.Root())) {
        if (entry.path().filename().string().starts_with("updated_")) {
            logFound = true;
            const auto lines = ReadRtfLines(entry.path().string());
            const std::size_t shift = signedRun ? 1 : 0;
            ASSERT_EQ(lines.size(), 19u + shift);
            EXPECT_EQ(lines[5], "connecting to server");
            EXPECT_EQ(lines[7 + shift], "Total 3 files found.");
            const std::vector<std::string> written = {"> setup.exe was written as 70000 bytes.",
                                                      "> data/read me.txt was written as 8 bytes.",
                                                      "> last.txt was written as 5 bytes."};
            for (std::size_t i = 0; i < written.size(); ++i) {
                // Unsigned: each file's two lines in turn; signed: three fetched, then three
                // written.
                EXPECT_EQ(lines[(signedRun ? 13 + i : 11 + 2 * i) + shift], written[i]);
            }
        }
    }
    EXPECT_TRUE(logFound);
}

// Each server answers TRACE in its own way (or refuses it, or has no index for the folder);
// the run completes on every one, unsigned and signed, with a blank in a name. Where the access
// log shows the wire, it shows which requests the check took and the blank as %20.
TEST(RealServers, EveryServerDeliversTheUpdate) {
    struct Row {
        const char* Name;
        WebServerKind Kind;
        std::vector<std::string> CheckLines; // the requests before the list's GET
    };
    const Row rows[] = {
        {"nginx", WebServerKind::Nginx, {"TRACE /upd HTTP/1.1", "HEAD /upd/list.txt HTTP/1.1"}},
        // lighttpd and h2o first redirect the folder to its slash form.
        {"lighttpd",
         WebServerKind::Lighttpd,
         {"TRACE /upd HTTP/1.1", "TRACE /upd/ HTTP/1.1", "HEAD /upd/list.txt HTTP/1.1"}},
        {"apache, TraceEnable Off",
         WebServerKind::ApacheTraceOff,
         {"TRACE /upd HTTP/1.1", "HEAD /upd/list.txt HTTP/1.1"}},
        {"apache, TraceEnable On", WebServerKind::ApacheTraceOn, {"TRACE /upd HTTP/1.1"}},
        {"h2o",
         WebServerKind::H2o,
         {"TRACE /upd HTTP/1.1", "TRACE /upd/ HTTP/1.1", "HEAD /upd/list.txt HTTP/1.1"}},
        {"caddy", WebServerKind::Caddy, {}},
        {"busybox httpd", WebServerKind::Busybox, {}},
        {"python3 -m http.server", WebServerKind::Python, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        TempFolder server;
        TempFolder programFolder;
        WriteSampleUpdate(server.Root(), true);
        const WebServer web(row.Kind, server.Root());
        ASSERT_TRUE(web.Listening()) << web.ErrorLog();
        const std::string signedProgram = ProgramWithKey(programFolder.Root(), CORVANE_BINARY);
        for (const bool signedRun : {false, true}) {
            SCOPED_TRACE(signedRun ? "signed" : "unsigned");
            TempFolder work;
            const ProgramRun run =
                RunProgram(signedRun ? signedProgram : std::string(CORVANE_BINARY),
                           {web.Url("/upd/list.txt")}, work.Root().string(), Headless(), 120s);
            EXPECT_EQ(run.ExitStatus, 0);
            ExpectSampleInstalled(work, signedRun);
        }
        if (!LogsRequestLines(row.Kind)) {
            continue;
        }
        std::vector<std::string> expected = row.CheckLines;
        for (const char* target : {"list.txt", "setup.exe", "data/read%20me.txt", "last.txt"}) {
            expected.push_back("GET /upd/" + std::string(target) + " HTTP/1.1");
        }
        // A server may log a request after the next one has ended: the check's requests are
        // compared as a set, the rest in order.
        std::vector<std::string> logged = web.RequestLines(expected.size());
        logged.resize(std::min(logged.size(), expected.size())); // the unsigned run's
        const auto checkEnd = static_cast<long>(std::min(row.CheckLines.size(), logged.size()));
        std::sort(logged.begin(), logged.begin() + checkEnd);
        std::sort(expected.begin(), expected.begin() + checkEnd);
        EXPECT_EQ(logged, expected);
    }
}

// A signed release's UTF-8 names go on the wire in ASCII: python3 -m http.server reads the
// request line as ASCII text and split a raw data/설명서.txt at its byte 0x85 (answering 400);
// it and nginx deliver the file, and nginx's log shows the name as %XX.
TEST(RealServers, ASignedHangulNameIsAskedInAscii) {
    const std::string manual = "data/\xEC\x84\xA4\xEB\xAA\x85\xEC\x84\x9C.txt"; // data/설명서.txt
    TempFolder server;
    TempFolder programFolder;
    WriteSignedRelease(server.Root(), {{"list.txt", manual + "\n"}, {manual, "manual\n"}}, false);
    const std::string signedProgram = ProgramWithKey(programFolder.Root(), CORVANE_BINARY);
    for (const WebServerKind kind : {WebServerKind::Python, WebServerKind::Nginx}) {
        SCOPED_TRACE(kind == WebServerKind::Nginx ? "nginx" : "python");
        TempFolder work;
        const WebServer web(kind, server.Root());
        ASSERT_TRUE(web.Listening()) << web.ErrorLog();
        const ProgramRun run = RunProgram(signedProgram, {web.Url("/upd/list.txt")},
                                          work.Root().string(), Headless(), 120s);
        EXPECT_EQ(run.ExitStatus, 0);
        EXPECT_EQ(FileContent(work.Path(manual)), "manual\n");
        if (kind == WebServerKind::Nginx) {
            const std::vector<std::string> lines = web.RequestLines(6);
            EXPECT_NE(std::find(lines.begin(), lines.end(),
                                "GET /upd/data/%EC%84%A4%EB%AA%85%EC%84%9C.txt HTTP/1.1"),
                      lines.end());
        }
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
    EXPECT_TRUE(SnapshotOf(work.Root()).empty());
    EXPECT_EQ(web.RequestLines(2),
              (std::vector<std::string>{"TRACE /upd HTTP/1.1", "HEAD /upd/list.txt HTTP/1.1"}));
}

} // namespace
