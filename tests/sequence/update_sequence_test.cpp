// The whole run in this process, driven by a recording window: no toolkit, no pacing.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/file_names.h"
#include "tests/support/file_content.h"
#include "tests/support/folder_snapshot.h"
#include "tests/support/no_pacing.h"
#include "tests/support/recording_window.h"
#include "tests/support/temp_folder.h"
#include "tests/support/update_script.h"
#include "tests/support/working_folder.h"
#include "text/log_file.h"
#include "tools/script_server.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::size_t BodySize = 100000;

// TRACE echoes, /upd/list.txt is the list, every other file is BodySize bytes in two parts,
// so that each progress take is a whole block.
ScriptedReply Serve(const RecordedRequest& request, const std::string& list) {
    if (request.Method() == "TRACE") {
        return ScriptedReply::Of(HttpReply(200, request.Raw));
    }
    if (request.Target() == "/upd/list.txt") {
        return ScriptedReply::Of(HttpReply(200, list));
    }
    if (request.Target().find("missing") != std::string::npos) {
        return ScriptedReply::Of(HttpReply(404, "no"));
    }
    ScriptedReply reply;
    reply.Parts = {"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(BodySize) + "\r\n\r\n",
                   std::string(BodySize, 'x')};
    reply.PauseBetweenParts = 50ms;
    return reply;
}

class UpdateSequenceTest : public testing::Test {
protected:
    TempFolder Folder;
    WorkingFolder Here{Folder.Root()};
    RecordingWindow Window;
    std::vector<std::string> Opened;

    // Runs against server in window; the window must close.
    std::unique_ptr<TUpdateRun> RunWith(const ScriptServer& server, RecordingWindow& window,
                                        bool korean = false) {
        auto run = std::make_unique<TUpdateRun>(window, NoPacing(&Opened, korean));
        run->FormCreate({server.Url("/upd/list.txt")});
        EXPECT_TRUE(window.Drive(*run));
        return run;
    }
};

TEST_F(UpdateSequenceTest, FullRunInOrder) {
    ScriptServer server(
        [](const RecordedRequest& request) { return Serve(request, "setup.EXE b.bin"); });
    const auto run = RunWith(server, Window);

    const std::string logName = LogFileName();
    const std::vector<std::string> expectedLog = {
        "Corvane Program.",
        "Keeps your application up to date.",
        "Made by the Corvane developers.",
        "",
        "Preparing to installation ...",
        "connecting to server",
        "Recieving datas from server ...",
        "Total 2 files found.",
        "Starting download from server ...",
        "First file is executive. It may lunches automatically.",
        "> downloading setup.EXE ....",
        "> setup.EXE was written as 100000 bytes.",
        "> downloading b.bin ....",
        "> b.bin was written as 100000 bytes.",
        "",
        "Completing updates ...",
        "Log file - " + logName + " will be written.",
    };
    EXPECT_EQ(run->LogLines, expectedLog);
    EXPECT_EQ(Window.CallsStartingWith("step "),
              (std::vector<std::string>{"step 0", "step 1", "step 2", "step 3", "step 4", "step 5",
                                        "step 0"}));
    EXPECT_EQ(Window.CallsStartingWith("count "),
              (std::vector<std::string>{"count 0/2", "count 1/2", "count 2/2"}));
    // Per entry: full at the start, each block's take, full again once the body is in.
    EXPECT_EQ(Window.CallsStartingWith("file "),
              (std::vector<std::string>{"file 100", "file 33", "file 66", "file 98", "file 100",
                                        "file 100", "file 100", "file 33", "file 66", "file 98",
                                        "file 100", "file 100"}));
    EXPECT_EQ(Window.CallsStartingWith("files "),
              (std::vector<std::string>{"files max 2", "files 1", "files 2", "files 3"}));

    // The hand-back comes after the worker's last change; the log file is saved after it.
    const auto at = [&](const std::string& call) {
        return std::find(Window.Calls.begin(), Window.Calls.end(), call) - Window.Calls.begin();
    };
    EXPECT_LT(at("files 3"), at("step 5"));
    EXPECT_EQ(Window.Calls[static_cast<std::size_t>(at("files 3")) + 1], "timer on");
    EXPECT_EQ(run->SeqStep, SeqFinish);
    EXPECT_EQ(FileContent("setup.EXE"), std::string(BodySize, 'x'));
    EXPECT_EQ(FileContent("b.bin"), std::string(BodySize, 'x'));
    EXPECT_TRUE(fs::exists(logName));

    // The first entry is opened once, after everything was written, just before the close.
    EXPECT_EQ(Opened, (std::vector<std::string>{"setup.EXE"}));
    EXPECT_EQ(Window.Calls.back(), "close");
    EXPECT_EQ(Window.CallsStartingWith("close").size(), 1u);
}

TEST_F(UpdateSequenceTest, FailuresEndTheRunWithTheirMessage) {
    struct Row {
        const char* Name;
        bool RefuseTrace;
        const char* List;
        std::vector<std::string> LastLines;
        const char* Counts;
        const char* AnsweredInPart = ""; // a target answered with a 206 of its first bytes
    };
    const Row rows[] = {
        {"trace fails",
         true,
         "a.bin",
         {"connecting to server", "ERROR : server not response."},
         "0/0"},
        {"list missing",
         false,
         nullptr,
         {"Recieving datas from server ...", "ERROR : Can not recieved list."},
         "0/0"},
        {"empty list",
         false,
         " \r\n ",
         {"Total 0 files found.", "ERROR : There is no files."},
         "0/0"},
        {"second entry fails",
         false,
         "a.EXE missing.bin c.bin",
         {">> Error while downloading missing.bin.",
          "The files of this run were put back as they were."},
         "2/3"},
        {"a maintenance page in place of the list",
         false,
         "<html><body><h1>Service temporarily unavailable</h1></body></html>",
         {"Recieving datas from server ...", "ERROR : Can not recieved list."},
         "0/0"},
        // A 206 of the start of a body is no body: the list would be shorter, a file cut.
        {"a part of the list in place of the list",
         false,
         "a.EXE c.bin",
         {"> list.txt: trying again (3 of 3).", "ERROR : Can not recieved list."},
         "0/0",
         "/upd/list.txt"},
        {"a part of an entry in place of the entry",
         false,
         "a.EXE partial.bin c.bin",
         {"> partial.bin: trying again (3 of 3).", ">> Error while downloading partial.bin.",
          "The files of this run were put back as they were."},
         "2/3",
         "/upd/partial.bin"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        RecordingWindow window;
        ScriptServer server([&row](const RecordedRequest& request) {
            if (request.Method() != "GET" && row.RefuseTrace) {
                return ScriptedReply::Of(HttpReply(500, "no")); // TRACE, then the list's HEAD
            }
            if (request.Target() == "/upd/list.txt" && row.List == nullptr) {
                return ScriptedReply::Of(HttpReply(404, "no"));
            }
            if (request.Target() == row.AnsweredInPart && request.Method() == "GET") {
                return ScriptedReply::Of(
                    HttpReply(206, "a.EXE",
                              {"Content-Range: bytes 0-4/" +
                               std::to_string(row.List == nullptr ? 0 : 100000)}));
            }
            return Serve(request, row.List == nullptr ? "" : row.List);
        });
        const auto run = RunWith(server, window);
        ASSERT_GE(run->LogLines.size(), row.LastLines.size());
        EXPECT_EQ(
            std::vector<std::string>(run->LogLines.end() - static_cast<long>(row.LastLines.size()),
                                     run->LogLines.end()),
            row.LastLines);
        const auto counts = window.CallsStartingWith("count ");
        EXPECT_EQ(counts.empty() ? "count 0/0" : counts.back(), std::string("count ") + row.Counts);
        EXPECT_TRUE(window.CallsStartingWith("step 5").empty()); // no log file step
        EXPECT_FALSE(fs::exists(LogFileName()));
        EXPECT_EQ(window.Calls.back(), "close");
        EXPECT_FALSE(fs::exists("c.bin"));
        EXPECT_FALSE(fs::exists("a.EXE")); // written, then put back
    }
    // A failed run opens nothing.
    EXPECT_TRUE(Opened.empty());
}

// What a start finds in its folder: another run at work, a record that cannot be put back. Either
// ends the run before its first request and changes nothing, the other run's backups included.
TEST_F(UpdateSequenceTest, AFolderInUseOrStuckEndsTheRunBeforeAnyRequest) {
    enum class Finds { AnotherRun, StuckRecord, UndoFolderIsALink };
    struct Row {
        const char* Name;
        Finds What;
        const char* LastLine;
    };
    const char* stuck = "An earlier update could not be put back; see the folder corvane-undo.";
    std::vector<Row> rows = {
        {"another run holds the folder", Finds::AnotherRun,
         "Another update is running in this folder."},
        {"a record that cannot be put back", Finds::StuckRecord, stuck},
    };
    if (!WindowsFileNames) {
        // Through the link, a record kept anywhere would name what to delete here.
        rows.push_back({"corvane-undo is a link", Finds::UndoFolderIsALink, stuck});
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        TempFolder folder;
        TempFolder elsewhere;
        WorkingFolder here(folder.Root());
        if (row.What == Finds::UndoFolderIsALink) {
            std::ofstream(elsewhere.Path("record")) << "created victim.txt\n";
            std::ofstream("victim.txt") << "the user's";
            fs::create_directory_symlink(elsewhere.Root(), "corvane-undo");
        } else {
            // A run's record: app.exe was moved to backup 1; a folder now stands at app.exe.
            fs::create_directories("corvane-undo");
            std::ofstream("corvane-undo/1") << "old app";
            std::ofstream("corvane-undo/record") << "replaced 1 app.exe\n";
            fs::create_directory("app.exe");
        }
        // The other run's lock (its file) is part of the folder as the run finds it.
        const std::unique_ptr<WorkingFolderLock> other =
            row.What == Finds::AnotherRun ? WorkingFolderLock::Take() : nullptr;
        const auto before = SnapshotOf(folder.Root());
        ScriptServer server([](const RecordedRequest& request) { return Serve(request, "a.bin"); });
        RecordingWindow window;
        const auto run = RunWith(server, window);
        EXPECT_TRUE(server.Requests().empty());
        EXPECT_EQ(run->LogLines.back(), row.LastLine);
        EXPECT_EQ(SnapshotOf(folder.Root()), before);
        EXPECT_EQ(FileContent(elsewhere.Path("record")).empty(),
                  row.What != Finds::UndoFolderIsALink);
    }
}

// A failed run whose put-back cannot be completed says so, and never that it was put back.
TEST_F(UpdateSequenceTest, APutBackThatCannotCompleteIsNeverReportedAsDone) {
    ScriptServer server([](const RecordedRequest& request) {
        if (request.Target() == "/upd/missing.bin") {
            fs::remove("a.bin"); // something takes the new file's place meanwhile
            fs::create_directory("a.bin");
        }
        return Serve(request, "a.bin missing.bin");
    });
    const auto run = RunWith(server, Window);
    EXPECT_EQ(run->LogLines.back(),
              "An earlier update could not be put back; see the folder corvane-undo.");
    EXPECT_TRUE(fs::exists("corvane-undo/record"));
}

// Temporary files of a run killed between naming one and renaming it go at the next start;
// files that only look alike stay.
TEST_F(UpdateSequenceTest, TemporaryFilesLeftByAKilledRunGoAtTheNextStart) {
    fs::create_directory("lib");
    for (const char* name : {"corvane-Ab3xY9.part", "lib/corvane-000fff.part", "corvane-notes.part",
                             "corvane-Ab3xY9.part.txt", "lib/corvane-Ab3x.part"}) {
        std::ofstream(name) << "bytes";
    }
    ScriptServer server([](const RecordedRequest& request) { return Serve(request, "a.bin"); });
    const auto run = RunWith(server, Window);
    EXPECT_FALSE(fs::exists("corvane-Ab3xY9.part"));
    EXPECT_FALSE(fs::exists("lib/corvane-000fff.part"));
    for (const char* kept :
         {"corvane-notes.part", "corvane-Ab3xY9.part.txt", "lib/corvane-Ab3x.part"}) {
        EXPECT_TRUE(fs::exists(kept)) << kept;
    }
}

// A server that answers TRACE with anything but a success (it refuses the method, has no index
// for the folder, wants a logon, fails) is asked for the list's head instead; a TRACE that gets
// no answer at all decides alone.
TEST_F(UpdateSequenceTest, ConnectionCheckFallsBackToTheListsHead) {
    const std::vector<std::string> passed = {"TRACE /upd", "HEAD /upd/list.txt",
                                             "GET /upd/list.txt", "GET /upd/a.bin"};
    const std::vector<std::string> failed = {"TRACE /upd", "HEAD /upd/list.txt"};
    const std::vector<std::string> traceOnly = {"TRACE /upd"};
    struct Row {
        int TraceStatus;
        const char* HeadAnswer; // "200", "404", "500", "redirect", "silent"
        std::vector<std::string> Wire;
        bool Passes;
    };
    const Row rows[] = {
        {200, "", {"TRACE /upd", "GET /upd/list.txt", "GET /upd/a.bin"}, true},
        {405, "200", passed, true},
        {400, "200", passed, true},
        {403, "200", passed, true},
        {501, "200", passed, true},
        {405,
         "redirect",
         {"TRACE /upd", "HEAD /upd/list.txt", "HEAD /upd/real-list.txt", "GET /upd/list.txt",
          "GET /upd/a.bin"},
         true},
        {405, "404", failed, false},
        {405, "500", failed, false},
        {501, "silent", failed, false},
        {404, "200", passed, true},
        {401, "200", passed, true},
        {500, "200", passed, true},
        {304, "200", passed, true},
        {404, "404", failed, false},
        // The folder redirects to its slash form, which has no index.
        {301,
         "200",
         {"TRACE /upd", "TRACE /upd/", "HEAD /upd/list.txt", "GET /upd/list.txt", "GET /upd/a.bin"},
         true},
        {0, "200", traceOnly, false}, // silence: no answer at all
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.TraceStatus) + " then " + row.HeadAnswer);
        TempFolder folder;
        WorkingFolder here{folder.Root()};
        RecordingWindow window;
        const std::string headAnswer = row.HeadAnswer;
        ScriptServer server([&](const RecordedRequest& request) {
            if (request.Method() == "TRACE") {
                if (row.TraceStatus == 0) {
                    ScriptedReply reply;
                    reply.Silent = true;
                    return reply;
                }
                if (row.TraceStatus == 301 && request.Target() == "/upd") {
                    return ScriptedReply::Of(HttpReply(301, "", {"Location: /upd/"}));
                }
                const int status = row.TraceStatus == 301 ? 404 : row.TraceStatus;
                return ScriptedReply::Of(
                    HttpReply(status, "refused", {"Set-Cookie: node=7; Path=/"}));
            }
            if (request.Method() == "HEAD") {
                if (headAnswer == "silent") {
                    ScriptedReply reply;
                    reply.Silent = true;
                    return reply;
                }
                if (headAnswer == "redirect" && request.Target() == "/upd/list.txt") {
                    return ScriptedReply::Of(HttpReply(302, "", {"Location: /upd/real-list.txt"}));
                }
                const int status = headAnswer == "redirect" ? 200 : std::stoi(headAnswer);
                // The head of a list reply, with no body after it.
                return ScriptedReply::Of("HTTP/1.1 " + std::to_string(status) +
                                         " X\r\nContent-Length: 5\r\n\r\n");
            }
            return Serve(request, "a.bin");
        });
        TUpdateRun run(window, NoPacing());
        run.FormCreate({server.Url("/upd/list.txt")});
        run.Http->Limits.ReadMs = 300;
        ASSERT_TRUE(window.Drive(run));

        EXPECT_EQ(RequestLines(server), row.Wire);
        EXPECT_EQ(fs::exists("a.bin"), row.Passes);
        if (!row.Passes) {
            EXPECT_EQ(
                std::vector<std::string>(run.LogLines.end() - 2, run.LogLines.end()),
                (std::vector<std::string>{"connecting to server", "ERROR : server not response."}));
            continue;
        }
        EXPECT_EQ(run.LogLines[6], "Recieving datas from server ...");
        const auto requests = server.Requests();
        if (row.Wire[1].starts_with("HEAD")) {
            // The list's own request head with the method changed, cookie included.
            const auto get = std::find(row.Wire.begin(), row.Wire.end(), "GET /upd/list.txt");
            std::string head = requests[static_cast<std::size_t>(get - row.Wire.begin())].Raw;
            head.replace(0, 3, "HEAD");
            EXPECT_EQ(requests[1].Raw, head);
            EXPECT_NE(head.find("\r\nCookie: node=7\r\n"), std::string::npos);
        }
    }
}

TEST_F(UpdateSequenceTest, AFirstEntryOutsideTheWorkingDirectoryIsNeverOpened) {
    ScriptServer server(
        [](const RecordedRequest& request) { return Serve(request, "../setup.exe a.bin"); });
    const auto run = RunWith(server, Window);
    EXPECT_TRUE(run->RunFirstFile);
    EXPECT_EQ(run->LogLines[11], "> ../setup.exe was written as -1 bytes.");
    EXPECT_TRUE(Opened.empty());
    EXPECT_FALSE(fs::exists(Folder.Root().parent_path() / "setup.exe"));
}

TEST_F(UpdateSequenceTest, AProxyThatRefusesIsNamedInTheLog) {
    ScriptServer proxy([](const RecordedRequest&) {
        return ScriptedReply::Of(HttpReply(407, "", {"Proxy-Authenticate: Basic realm=\"corp\""}));
    });
    const std::string setting = "http://127.0.0.1:" + std::to_string(proxy.Port());
#ifdef _WIN32
    _putenv_s("http_proxy", setting.c_str());
#else
    setenv("http_proxy", setting.c_str(), 1);
#endif
    auto run = std::make_unique<TUpdateRun>(Window, NoPacing(&Opened));
    run->FormCreate({"http://updates.example/upd/list.txt"});
#ifdef _WIN32
    _putenv_s("http_proxy", "");
#else
    unsetenv("http_proxy");
#endif
    ASSERT_TRUE(Window.Drive(*run));
    EXPECT_EQ(std::vector<std::string>(run->LogLines.end() - 2, run->LogLines.end()),
              (std::vector<std::string>{"ERROR : server not response.",
                                        "ERROR : the proxy refused the request."}));
    EXPECT_EQ(proxy.Requests().front().Raw.substr(0, 42),
              "TRACE http://updates.example/upd HTTP/1.1\r");
}

TEST_F(UpdateSequenceTest, NoArgumentRunsOnlyTheLastStep) {
    TUpdateRun run(Window, NoPacing(&Opened));
    run.FormCreate({"  ", "\t", ""});
    EXPECT_EQ(run.SeqStep, SeqFinish);
    EXPECT_TRUE(run.ListURL.empty());
    ASSERT_TRUE(Window.Drive(run));
    EXPECT_EQ(run.LogLines, (std::vector<std::string>{"There is no parameter.", "Qutting"}));
    EXPECT_EQ(Window.Calls, (std::vector<std::string>{"log There is no parameter.", "log Qutting",
                                                      "timer on", "timer off", "step 0", "close"}));
    EXPECT_TRUE(Opened.empty());
}

// A busy server is asked for the list again, and the run goes on; the check never is.
TEST_F(UpdateSequenceTest, ABusyServerIsAskedForTheListAgain) {
    std::atomic<int> lists{0};
    ScriptServer server([&](const RecordedRequest& request) {
        if (request.Target() == "/upd/list.txt" && lists++ == 0) {
            return ScriptedReply::Of(HttpReply(503, "busy", {"Retry-After: 0"}));
        }
        return Serve(request, "a.bin");
    });
    const auto run = RunWith(server, Window);
    EXPECT_EQ(RequestLines(server),
              (std::vector<std::string>{"TRACE /upd", "GET /upd/list.txt", "GET /upd/list.txt",
                                        "GET /upd/a.bin"}));
    EXPECT_NE(
        std::find(run->LogLines.begin(), run->LogLines.end(), "> list.txt: trying again (1 of 3)."),
        run->LogLines.end());
    EXPECT_EQ(FileContent("a.bin"), std::string(BodySize, 'x'));
}

TEST_F(UpdateSequenceTest, KoreanRunTakesItsCaptionsAndTextsFromTheLocale) {
    ScriptServer server([](const RecordedRequest& request) { return Serve(request, "a.bin"); });
    const auto run = RunWith(server, Window, true);
    EXPECT_TRUE(run->UseKorean);
    EXPECT_EQ(Window.Calls.front(), "korean captions");
    EXPECT_EQ(run->LogLines.front(), "Corvane 프로그램.");
    EXPECT_EQ(run->LogLines[10], "> a.bin 이 100000 바이트 기록 되었습니다.");
}

// The log is the only sign of success a caller has: a run whose log cannot be written shows the
// error box, then is put back, and opens nothing.
TEST_F(UpdateSequenceTest, AnUnwritableLogShowsTheErrorBoxAndFailsTheRun) {
    ScriptServer server([](const RecordedRequest& request) { return Serve(request, "a.bin"); });
    fs::create_directory(LogFileName()); // a folder where the log file should go
    const FolderSnapshot before = SnapshotOf(Folder.Root());
    const auto run = RunWith(server, Window);
    const auto boxes = Window.CallsStartingWith("error box ");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find(LogFileName()), std::string::npos);
    EXPECT_EQ(boxes[0].back(), '.');
    ASSERT_GE(run->LogLines.size(), 2u);
    EXPECT_EQ(run->LogLines[run->LogLines.size() - 2],
              "Log file - " + LogFileName() + " will be written.");
    EXPECT_EQ(run->LogLines.back(), "The files of this run were put back as they were.");
    EXPECT_EQ(SnapshotOf(Folder.Root()), before);
    EXPECT_EQ(Window.Calls.back(), "close");
}

// A run that goes past midnight: the log's name is taken once, and the log is saved under the
// name the entries were kept off (as every log's name is).
TEST_F(UpdateSequenceTest, TheLogsNameIsTakenOnce) {
    ScriptServer server([](const RecordedRequest& request) {
        return Serve(request, "updated_2.log/x.bin updated_1.log/y.bin a.bin");
    });
    RunOptions options = NoPacing(&Opened);
    int calls = 0;
    options.MakeLogFileName = [&calls] { return "updated_" + std::to_string(++calls) + ".log"; };
    TUpdateRun run(Window, options);
    run.FormCreate({server.Url("/upd/list.txt")});
    ASSERT_TRUE(Window.Drive(run));
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(Window.CallsStartingWith("error box").empty());
    EXPECT_EQ(run.LogLines[10], "> updated_2.log/x.bin was written as -1 bytes.");
    EXPECT_EQ(run.LogLines[12], "> updated_1.log/y.bin was written as -1 bytes.");
    EXPECT_FALSE(fs::exists("updated_2.log"));
    EXPECT_TRUE(fs::is_regular_file("updated_1.log"));
}

TEST(ErrorBoxText, FullStopOnlyAfterCharactersThatSortAfterIt) {
    EXPECT_EQ(ErrorBoxText("Cannot create file"), "Cannot create file.");
    EXPECT_EQ(ErrorBoxText("done."), "done.");
    EXPECT_EQ(ErrorBoxText("ends in a blank "), "ends in a blank ");
    EXPECT_EQ(ErrorBoxText("한글"), "한글.");
    EXPECT_EQ(ErrorBoxText(""), "");
}

} // namespace
