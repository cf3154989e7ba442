// The built program, started as a user would, checked from outside.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "tests/support/file_content.h"
#include "tests/support/folder_snapshot.h"
#include "tests/support/program_runner.h"
#include "tests/support/rtf_reader.h"
#include "tests/support/temp_folder.h"
#include "tests/support/today.h"
#include "tests/support/update_script.h"
#include "tools/script_server.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The length is passed because the text holds a zero byte, at which a plain literal would end
// after "MZ". Ten bytes go in, and the log of the English run must report 10.
const std::string SetupBody = std::string("MZ\0\x90 setup", 10);
// Seven letters and a space-separated pair count 7 bytes, CR LF makes 9, "please" 15 and the last
// newline 16, the size the log must show. The mixed line ends reveal any newline translation on
// the way to disk.
const std::string ReadmeBody = "read me\r\nplease\n";

class UpdateRunTest : public testing::Test {
protected:
    TempFolder Work;
    TempFolder Tools;
    // Handed to every start of the program. A test that needs another language or variable changes
    // it here before the run.
    std::map<std::string, std::string> Environment;

    void SetUp() override {
        // A stand-in for xdg-open that records what it was asked to open.
        const std::string standIn = Tools.Path("xdg-open");
        // The script appends one line per argument, so a test sees exactly what was passed. The
        // temporary stream closes at the end of the statement, which means the script is complete
        // before anything can start it.
        std::ofstream(standIn) << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"" << Tools.Path("opened")
                               << "\"\n";
        fs::permissions(standIn, fs::perms::owner_all);
        Environment = {{"QT_QPA_PLATFORM", "offscreen"},
                       {"PATH", Tools.Root().string() + ":" + getenv("PATH")},
                       {"LC_ALL", "en_GB.UTF-8"},
                       {"LANG", "en_GB.UTF-8"},
                       {"LANGUAGE", ""},
                       {"LC_MESSAGES", ""},
                       {"LC_TIME", ""}};
    }

    // Always uses Work as the working folder. Tests that need a fresh folder for each row, or
    // another executable, call RunProgram themselves.
    ProgramRun Run(const std::vector<std::string>& arguments) {
        return RunProgram(CORVANE_BINARY, arguments, Work.Root().string(), Environment, 120s);
    }

    // Waits a generous while for the stand-in to record something.
    std::string Opened(bool expectSomething) {
        // When something is expected, the wait ends as soon as it appears, so ten seconds cost
        // nothing in a passing test. Absence has no signal to wait for, so a call with false that
        // passes takes the whole second.
        const auto deadline = std::chrono::steady_clock::now() + (expectSomething ? 10s : 1s);
        while (std::chrono::steady_clock::now() < deadline) {
            // The shell creates the file for the redirection before printf writes to it. A file
            // that exists but is empty therefore means "not yet".
            if (fs::exists(Tools.Path("opened")) && !FileContent(Tools.Path("opened")).empty()) {
                return FileContent(Tools.Path("opened"));
            }
            std::this_thread::sleep_for(20ms);
        }
        return "";
    }

    // Lists folders as well as files, at any depth, with paths relative to Work, so an empty
    // result means that nothing at all was created.
    std::vector<std::string> FilesWritten() {
        std::vector<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(Work.Root())) {
            names.push_back(fs::relative(entry.path(), Work.Root()).string());
        }
        // Directory iteration has no defined order.
        std::sort(names.begin(), names.end());
        return names;
    }

    // Looks only at the top level of Work and matches the fixed start and end of the name, because
    // the date between them depends on the locale. An empty result means that no log was written,
    // which tests must check before they read it.
    std::string LogFile() {
        for (const auto& entry : fs::directory_iterator(Work.Root())) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with("updated_") && name.ends_with(".log")) {
                return entry.path().string();
            }
        }
        return "";
    }
};

// Serves an update folder; TRACE and GET answered unless the table says otherwise.

TEST_F(UpdateRunTest, CompleteEnglishRun) {
    // Entries resolve against the folder of the list, so "data/readme.txt" is requested as
    // /upd/data/readme.txt. The lines end in CR LF, which must not become part of a name.
    const std::map<std::string, std::string> files = {
        {"/upd/list.txt", "setup.exe\r\ndata/readme.txt\r\n"},
        {"/upd/setup.exe", SetupBody},
        {"/upd/data/readme.txt", ReadmeBody}};
    // The handler refers to the table, so the table is declared first and outlives the server.
    ScriptServer server([&](const RecordedRequest& request) { return UpdateFrom(request, files); });
    const ProgramRun run = Run({server.Url("/upd/list.txt")});
    EXPECT_EQ(run.ExitStatus, 0);
    // The whole sequence is compared: TRACE on the list's folder, the list, then the entries in
    // list order. A repeated or additional request would fail here.
    EXPECT_EQ(RequestLines(server),
              (std::vector<std::string>{"TRACE /upd", "GET /upd/list.txt", "GET /upd/setup.exe",
                                        "GET /upd/data/readme.txt"}));
    EXPECT_EQ(FileContent(Work.Path("setup.exe")), SetupBody);
    // Work starts empty, so the run also had to create the data folder.
    EXPECT_EQ(FileContent(Work.Path("data/readme.txt")), ReadmeBody);
    const std::string log = LogFile();
    // An assertion that stops the test, since nothing below makes sense without a log.
    ASSERT_FALSE(log.empty());
    const std::string name = fs::path(log).filename().string();
    // en_GB writes dd/MM/yyyy; the '/' cannot stand in a file name.
    const Today today = Today::Now();
    // Day 5 of month 3 must appear as 05-03, followed by the full year.
    EXPECT_EQ(name, "updated_" + Today::TwoDigits(today.Day) + "-" + Today::TwoDigits(today.Month) +
                        "-" + std::to_string(today.Year) + ".log");
    const std::vector<std::string> lines = ReadRtfLines(log);
    // Four heading lines and the 13 compared below. It must stop the test on a mismatch, because
    // the indexing and the iterator offset that follow rely on the size.
    ASSERT_EQ(lines.size(), 17u);
    // The two heading lines in between are left to the Korean test, which compares the entire log.
    EXPECT_EQ(lines[0], "Corvane Program.");
    EXPECT_EQ(lines[3], "");
    const std::vector<std::string> rest(lines.begin() + 4, lines.end());
    // Messages are compared letter for letter, so a change of wording in the program needs the
    // same change here. The total counts the entries and not the list itself, and the byte counts
    // are the sizes of the two bodies.
    EXPECT_EQ(rest, (std::vector<std::string>{
                        "Preparing to installation ...", "connecting to server",
                        "Recieving datas from server ...", "Total 2 files found.",
                        "Starting download from server ...",
                        "First file is executive. It may lunches automatically.",
                        "> downloading setup.exe ....", "> setup.exe was written as 10 bytes.",
                        "> downloading data/readme.txt ....",
                        "> data/readme.txt was written as 16 bytes.", "", "Completing updates ...",
                        "Log file - " + name + " will be written."}));
    // One line means one argument: the full path of the first entry.
    EXPECT_EQ(Opened(true), Work.Path("setup.exe") + "\n");
}

TEST_F(UpdateRunTest, TheOpenedInstallerGetsTheStartingEnvironment) {
    // The window switches off Qt's scaling for itself; the installer must not inherit that.
    std::ofstream(Tools.Path("xdg-open"))
        << "#!/bin/sh\nprintf '%s\\n' \"${QT_ENABLE_HIGHDPI_SCALING-unset}\" >> \""
        << Tools.Path("opened") << "\"\n";
    const std::map<std::string, std::string> files = {{"/upd/list.txt", "setup.exe"},
                                                      {"/upd/setup.exe", SetupBody}};
    ScriptServer server([&](const RecordedRequest& request) { return UpdateFrom(request, files); });
    Environment["QT_ENABLE_HIGHDPI_SCALING"] = "";
    EXPECT_EQ(Run({server.Url("/upd/list.txt")}).ExitStatus, 0);
    EXPECT_EQ(Opened(true), "unset\n");
    fs::remove(Tools.Path("opened"));
    Environment["QT_ENABLE_HIGHDPI_SCALING"] = "1";
    // A new folder keeps the installer and log of the first run out of the second.
    TempFolder again;
    EXPECT_EQ(RunProgram(CORVANE_BINARY, {server.Url("/upd/list.txt")}, again.Root().string(),
                         Environment, 120s)
                  .ExitStatus,
              0);
    // A value the user had set reaches the installer unchanged.
    EXPECT_EQ(Opened(true), "1\n");
}

TEST_F(UpdateRunTest, CompleteKoreanRunAfterATraceRedirect) {
    Environment["LC_ALL"] = "ko_KR.UTF-8";
    Environment["LANG"] = "ko_KR.UTF-8";
    // The entry is quoted in the list, yet the request expected below has no quotes: they are
    // stripped from the name.
    const std::map<std::string, std::string> files = {
        {"/upd/list.txt", "\"notes.txt\""}, {"/new/check", "ok"}, {"/upd/notes.txt", "n"}};
    ScriptServer server([&](const RecordedRequest& request) {
        // Only TRACE is redirected. The program must follow with a GET to the new address, and
        // still fetch the list and its entries from the original folder.
        if (request.Method() == "TRACE") {
            return ScriptedReply::Of(HttpReply(302, "", {"Location: /new/check"}));
        }
        return UpdateFrom(request, files);
    });
    const ProgramRun run = Run({server.Url("/upd/list.txt")});
    EXPECT_EQ(run.ExitStatus, 0);
    EXPECT_EQ(RequestLines(server),
              (std::vector<std::string>{"TRACE /upd", "GET /new/check", "GET /upd/list.txt",
                                        "GET /upd/notes.txt"}));
    const std::string log = LogFile();
    ASSERT_FALSE(log.empty());
    // The second and third heading lines stay English in a Korean run. There is no line about an
    // executable first file, as the only entry is a text file.
    EXPECT_EQ(ReadRtfLines(log),
              (std::vector<std::string>{
                  "Corvane 프로그램.", "Keeps your application up to date.",
                  "Made by the Corvane developers.", "",
                  "설치를 준비 합니다. 잠시만 기다려 주세요 ...", "서버에 접속 합니다.",
                  "서버로 부터 자료를 받아 옵니다 ...", "총 1 개의 파일이 있습니다.",
                  "서버로 부터 다운로드를 시작 합니다 ...", "> 다운로드 - notes.txt ...",
                  "> notes.txt 이 1 바이트 기록 되었습니다.", "", "업데이트를 종료 중 입니다 ...",
                  "로그 파일 " + fs::path(log).filename().string() + "이 기록 되었습니다."}));
    // A text file as first entry is downloaded but not opened.
    EXPECT_EQ(Opened(false), "");
}

// No argument, an empty one and one of blanks only are all treated alike.
TEST_F(UpdateRunTest, NoArgumentEndsAtOnce) {
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{}, std::vector<std::string>{""},
          std::vector<std::string>{"   "}}) {
        const ProgramRun run = Run(arguments);
        EXPECT_EQ(run.ExitStatus, 0);
        // Tight enough to show that the program neither waits for a user nor lingers before it
        // ends.
        EXPECT_LT(run.Elapsed, 2s);
    }
    // All three runs share Work, so one check at the end covers them.
    EXPECT_TRUE(FilesWritten().empty());
}

TEST_F(UpdateRunTest, FailuresEndTheRunWithoutALogFile) {
    struct Case {
        const char* Name;
        std::map<std::string, std::string> Files;
        // Makes the server answer 500 to everything except GET.
        bool RefuseTrace;
        std::vector<std::string> Requests;
        std::vector<std::string> Written;
        bool Opens;
    };
    // In the first row the list exists and a GET would succeed, so the missing GET shows that the
    // program gave up after TRACE and HEAD. The second row serves nothing. In the third the list
    // arrives but holds only white space, and so names no entry.
    const std::vector<Case> cases = {
        {"trace and head fail",
         {{"/upd/list.txt", "a.exe"}},
         true,
         {"TRACE /upd", "HEAD /upd/list.txt"},
         {},
         false},
        {"list missing", {}, false, {"TRACE /upd", "GET /upd/list.txt"}, {}, false},
        {"empty list",
         {{"/upd/list.txt", " \r\n\t"}},
         false,
         {"TRACE /upd", "GET /upd/list.txt"},
         {},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // One folder per row, so that leftovers of one case cannot count against the next.
        TempFolder folder;
        ScriptServer server([&](const RecordedRequest& request) {
            if (c.RefuseTrace && request.Method() != "GET") {
                return ScriptedReply::Of(HttpReply(500, "no trace")); // TRACE, then HEAD
            }
            return UpdateFrom(request, c.Files);
        });
        // Clears the record of an earlier row. Removing a file that does not exist is not an
        // error.
        fs::remove(Tools.Path("opened"));
        const ProgramRun run = RunProgram(CORVANE_BINARY, {server.Url("/upd/list.txt")},
                                          folder.Root().string(), Environment, 120s);
        // A failed run also exits with 0, so the status cannot tell success from failure. The
        // requests, the folder and the opened record have to.
        EXPECT_EQ(run.ExitStatus, 0);
        EXPECT_EQ(RequestLines(server), c.Requests);
        std::vector<std::string> written;
        for (const auto& [name, content] : SnapshotOf(folder.Root())) {
            written.push_back(name);
        }
        // The snapshot would include a log file, so an empty list of names also proves that none
        // was written.
        EXPECT_EQ(written, c.Written);
        EXPECT_EQ(Opened(c.Opens), c.Opens ? "./a.exe\n" : "");
    }
}

// A run that fails after it replaced and created files leaves the folder exactly as it was:
// contents, permission bits, no new file or folder, nothing of its own left behind.
TEST_F(UpdateRunTest, AFailedRunPutsTheFolderBack) {
    struct Row {
        const char* Name;
        // The answer for last.bin, the final entry, by which time the five before it have been
        // handled.
        ScriptedReply LastReply;
        std::size_t Requests; // a body cut short is asked for 3 more times (after 1, 2, 4 s)
    };
    ScriptedReply cut;
    // The header promises 100 bytes, but the connection closes after the ten of "only ten..".
    cut.Parts = {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly ten.."};
    cut.CloseAfter = true;
    // Eight requests are TRACE, the list and six entries. A 404 is final, while the cut body is
    // asked for three more times, which makes 11.
    const Row rows[] = {{"a later 404", ScriptedReply::Of(HttpReply(404, "gone")), 8},
                        {"a later body cut short every time", cut, 11}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        TempFolder folder;
        // data exists beforehand and lib does not, so putting the folder back must keep the one
        // and remove the other.
        fs::create_directory(folder.Path("data"));
        // Three different modes, so that restoring only the contents, with one default mode for
        // all files, would show up in the snapshot.
        const std::map<std::string, fs::perms> before = {{"app.exe", fs::perms(0755)},
                                                         {"core.dll", fs::perms(0640)},
                                                         {"data/x.txt", fs::perms(0600)}};
        for (const auto& [name, bits] : before) {
            std::ofstream(folder.Path(name)) << "old " << name;
            fs::permissions(folder.Path(name), bits);
        }
        // Taken after the last permission change, as the modes are part of what must come back.
        const FolderSnapshot snapshot = SnapshotOf(folder.Root());
        // The list mixes files that exist (app.exe, core.dll, data/x.txt) with new ones (new.txt,
        // lib/net.dll), so both restoring and deleting are exercised.
        const std::map<std::string, std::string> files = {
            {"/upd/list.txt", "app.exe new.txt lib/net.dll core.dll data/x.txt last.bin"},
            {"/upd/app.exe", "new app"},
            {"/upd/new.txt", "new"},
            {"/upd/lib/net.dll", "new net"},
            {"/upd/core.dll", "new core"},
            {"/upd/data/x.txt", "new x"}};
        ScriptServer server([&](const RecordedRequest& request) {
            return request.Target() == "/upd/last.bin" ? row.LastReply : UpdateFrom(request, files);
        });
        fs::remove(Tools.Path("opened"));
        const ProgramRun run = RunProgram(CORVANE_BINARY, {server.Url("/upd/list.txt")},
                                          folder.Root().string(), Environment, 120s);
        EXPECT_EQ(run.ExitStatus, 0);
        EXPECT_EQ(server.Requests().size(), row.Requests);
        EXPECT_EQ(SnapshotOf(folder.Root()), snapshot);
        // The first entry is an executable that did arrive, but a failed run must not open it.
        EXPECT_EQ(Opened(false), "");
    }
}

// kill -9 at points spread over a run, then a start against a server that is down: the folder
// is the folder before the killed run.
TEST_F(UpdateRunTest, AKilledRunIsPutBackByTheNextStart) {
    struct Row {
        const char* Name;
        const char* List;
        // Whether the folder must differ from its starting state at the kill. This confirms that
        // the kill landed at the point the row is named after.
        bool ChangedWhenKilled;
    };
    // The place of stall.bin in the list sets the kill point. As first entry it stops the run
    // before any change; as fifth it comes after two files were replaced and two created, with
    // core.dll still to come.
    const Row rows[] = {
        {"before the first replace", "stall.bin app.exe", false},
        {"between two replaces", "app.exe new.txt lib/net.dll data/x.txt stall.bin core.dll", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        TempFolder folder;
        fs::create_directory(folder.Path("data"));
        std::ofstream(folder.Path("app.exe")) << "old app";
        fs::permissions(folder.Path("app.exe"), fs::perms(0755));
        std::ofstream(folder.Path("data/x.txt")) << "old x";
        const FolderSnapshot before = SnapshotOf(folder.Root());
        const std::string list = row.List;
        ScriptServer server([&](const RecordedRequest& request) {
            if (request.Target() == "/upd/stall.bin") {
                return StallingReply(); // the run is killed while it waits
            }
            return UpdateFrom(request, {{"/upd/list.txt", list},
                                        {"/upd/app.exe", "new app"},
                                        {"/upd/new.txt", "new"},
                                        {"/upd/lib/net.dll", "net"},
                                        {"/upd/data/x.txt", "new x"},
                                        {"/upd/core.dll", "core"}});
        });
        // True once the most recent request is the one that never completes, so all entries before
        // it in the list are done.
        const auto stalled = [&] {
            const auto requests = server.Requests();
            return !requests.empty() && requests.back().Target() == "/upd/stall.bin";
        };
        // Counts only polls made after the stall, because && skips the increment until then. The
        // kill comes on the 21st such poll.
        int polls = 0;
        const ProgramRun killed =
            RunProgramKilledWhen(CORVANE_BINARY, {server.Url("/upd/list.txt")},
                                 folder.Root().string(), Environment, 120s, [&] {
                                     // A moment for the body's first half to land on disk.
                                     return stalled() && ++polls > 20;
                                 });
        // The status expected of a run that was killed. Any other value means that the program
        // ended by itself, and the checks below would prove nothing.
        ASSERT_EQ(killed.ExitStatus, -2);
        FolderSnapshot whenKilled = SnapshotOf(folder.Root());
        // The killed run's lock file stays for the next run to take over and remove.
        EXPECT_EQ(whenKilled.erase("corvane-lock"), 1u);
        // With the lock taken out, the first row must match the starting state exactly, so a
        // half-received body may not leave a trace in the folder.
        EXPECT_EQ(whenKilled != before, row.ChangedWhenKilled);
        // Nothing listens on this port, so the next start cannot download anything and has to
        // restore the folder from what is on disk.
        const std::string down = "http://127.0.0.1:" + std::to_string(FreeLoopbackPort()) + "/u/l";
        const ProgramRun next =
            RunProgram(CORVANE_BINARY, {down}, folder.Root().string(), Environment, 120s);
        EXPECT_EQ(next.ExitStatus, 0);
        // The lock is not taken out this time, so it must be gone as well.
        EXPECT_EQ(SnapshotOf(folder.Root()), before);
    }
}

// A disk that fills in the middle of the third entry: the run fails like a failed download,
// the two files it had installed are put back, and there is no log file. A file-size limit
// stands in for the full disk.
TEST_F(UpdateRunTest, AFullDiskFailsTheRunAndPutsTheFolderBack) {
    std::ofstream(Work.Path("app.exe")) << "old app";
    std::ofstream(Work.Path("big.bin")) << "old big";
    const FolderSnapshot before = SnapshotOf(Work.Root());
    // The body of big.bin is 1048576 bytes. Even in blocks of 1024 bytes, the limit of 256 below
    // allows only 262144, while the two small files fit easily.
    const std::map<std::string, std::string> files = {{"/upd/list.txt", "app.exe new.txt big.bin"},
                                                      {"/upd/app.exe", "new app"},
                                                      {"/upd/new.txt", "new"},
                                                      {"/upd/big.bin", std::string(1 << 20, 'b')}};
    ScriptServer server([&](const RecordedRequest& request) { return UpdateFrom(request, files); });
    // Ignoring XFSZ survives exec, so a write beyond the limit returns an error instead of killing
    // the program. After sh -c, the first argument becomes $0 and the second $1, here the program
    // and the address. With exec the program replaces the shell, so the exit status is its own.
    const ProgramRun run = RunProgram("/bin/sh",
                                      {"-c", "trap '' XFSZ; ulimit -f 256; exec \"$0\" \"$1\"",
                                       CORVANE_BINARY, server.Url("/upd/list.txt")},
                                      Work.Root().string(), Environment, 120s);
    EXPECT_EQ(run.ExitStatus, 0);
    // Shows that the run failed at the third entry and not earlier.
    EXPECT_EQ(RequestLines(server).back(), "GET /upd/big.bin");
    EXPECT_EQ(SnapshotOf(Work.Root()), before);
    EXPECT_EQ(Opened(false), "");
}

// A second run started in a folder while the first is at work there ends before its first
// request and touches nothing, not even the first run's backups; the first run is then put
// back whole (here by the next start, as it is killed).
TEST_F(UpdateRunTest, OneRunPerFolder) {
    std::ofstream(Work.Path("app.exe")) << "old app";
    std::ofstream(Work.Path("core.dll")) << "old core";
    const FolderSnapshot before = SnapshotOf(Work.Root());
    ScriptServer server([&](const RecordedRequest& request) {
        if (request.Target() == "/upd/stall.bin") {
            return StallingReply();
        }
        // app.exe is replaced before the stall, so the first run has a change to undo when the
        // second one starts.
        return UpdateFrom(request, {{"/upd/list.txt", "app.exe stall.bin core.dll"},
                                    {"/upd/app.exe", "new app"},
                                    {"/upd/core.dll", "new core"}});
    });
    // A server of its own lets the requests of the second run be counted separately. Its core.dll
    // has different contents, so a write by that run would show.
    ScriptServer second([&](const RecordedRequest& request) {
        return UpdateFrom(request, {{"/upd/list.txt", "core.dll"}, {"/upd/core.dll", "second"}});
    });
    // Stays empty if the first run never reaches the stall, which is checked before it is used.
    std::optional<ProgramRun> secondRun;
    FolderSnapshot duringFirst;
    FolderSnapshot afterSecond;
    const ProgramRun first =
        RunProgramKilledWhen(CORVANE_BINARY, {server.Url("/upd/list.txt")}, Work.Root().string(),
                             Environment, 120s, [&] {
                                 // Polled while the first run is alive. Once that run stalls, the
                                 // second is started and finishes inside this callback, and only
                                 // then does returning true let the first be killed.
                                 if (RequestLines(server).empty() ||
                                     RequestLines(server).back() != "GET /upd/stall.bin") {
                                     return false;
                                 }
                                 // The snapshots must closely enclose the second run. The first is
                                 // stuck waiting for its reply, so any difference between them
                                 // would be the second run's doing.
                                 duringFirst = SnapshotOf(Work.Root());
                                 secondRun =
                                     RunProgram(CORVANE_BINARY, {second.Url("/upd/list.txt")},
                                                Work.Root().string(), Environment, 60s);
                                 afterSecond = SnapshotOf(Work.Root());
                                 return true;
                             });
    ASSERT_EQ(first.ExitStatus, -2);
    ASSERT_TRUE(secondRun);
    EXPECT_EQ(secondRun->ExitStatus, 0);
    EXPECT_TRUE(second.Requests().empty());
    // Both snapshots include whatever the first run keeps in the folder while it works, so this
    // covers those files too.
    EXPECT_EQ(afterSecond, duringFirst);
    const std::string down = "http://127.0.0.1:" + std::to_string(FreeLoopbackPort()) + "/u/l";
    EXPECT_EQ(RunProgram(CORVANE_BINARY, {down}, Work.Root().string(), Environment, 60s).ExitStatus,
              0);
    EXPECT_EQ(SnapshotOf(Work.Root()), before);
}

// A list that names Corvane's own file: the running copy goes on with its old image and
// completes; the next start is the new file (a small script here, which says that it ran).
TEST_F(UpdateRunTest, CorvaneUpdatesItsOwnFile) {
    // A copy is run, because the update replaces the executable and must not touch the built one.
    const std::string self = Work.Path("corvane");
    fs::copy_file(CORVANE_BINARY, self);
    const std::string newBuild = "#!/bin/sh\necho new build > ran.txt\n";
    // The program's own file comes first, so the run has to carry on with data.txt after it has
    // been replaced.
    const std::map<std::string, std::string> files = {{"/upd/list.txt", "corvane data.txt"},
                                                      {"/upd/corvane", newBuild},
                                                      {"/upd/data.txt", "data"}};
    ScriptServer server([&](const RecordedRequest& request) { return UpdateFrom(request, files); });
    EXPECT_EQ(
        RunProgram(self, {server.Url("/upd/list.txt")}, Work.Root().string(), Environment, 120s)
            .ExitStatus,
        0);
    EXPECT_EQ(FileContent(self), newBuild);
    EXPECT_EQ(FileContent(Work.Path("data.txt")), "data");
    EXPECT_FALSE(LogFile().empty());
    // A completed run leaves no undo data, which a later start could otherwise apply to the new
    // files.
    EXPECT_FALSE(fs::exists(Work.Path("corvane-undo")));
    // The real program does nothing without an argument, so ran.txt can only come from the script.
    // Starting it also requires that the installed file is executable.
    EXPECT_EQ(RunProgram(self, {}, Work.Root().string(), Environment, 60s).ExitStatus, 0);
    EXPECT_EQ(FileContent(Work.Path("ran.txt")), "new build\n");
}

// Corvane in the application's folder, the usual layout, and no key: the list may not install
// one, however it names the key file; from then on only its author's releases would install.
// Nor may it make folders at the key's or the release record's name, which would end every
// later run at the key, or refuse every release.
TEST_F(UpdateRunTest, AnUnsignedRunNeverWritesThePublishersKey) {
    const std::string self = Work.Path("corvane");
    fs::copy_file(CORVANE_BINARY, self);
    // The list names the key plainly, with a leading "./" and as a folder, and the release record
    // as a folder. The server has a body for each spelling, so a missing download cannot be why an
    // entry is not installed.
    const std::map<std::string, std::string> files = {
        {"/upd/list.txt", "app.dll corvane.pub ./corvane.pub corvane.pub/x corvane-release/x"},
        {"/upd/app.dll", "new app"},
        {"/upd/corvane.pub", "-----BEGIN PUBLIC KEY-----\nthe attacker's\n"},
        {"/upd/./corvane.pub", "-----BEGIN PUBLIC KEY-----\nthe attacker's\n"},
        {"/upd/corvane.pub/x", "x"},
        {"/upd/corvane-release/x", "x"}};
    ScriptServer server([&](const RecordedRequest& request) { return UpdateFrom(request, files); });
    EXPECT_EQ(
        RunProgram(self, {server.Url("/upd/list.txt")}, Work.Root().string(), Environment, 120s)
            .ExitStatus,
        0);
    // Refusing some entries does not fail the run: the ordinary file is still installed.
    EXPECT_EQ(FileContent(Work.Path("app.dll")), "new app");
    EXPECT_FALSE(fs::exists(Work.Path("corvane.pub")));
    EXPECT_FALSE(fs::exists(Work.Path("corvane-release")));
    const std::vector<std::string> lines = ReadRtfLines(LogFile());
    // A refused entry is logged with -1 as its byte count, under the name exactly as the list
    // spelled it.
    for (const char* refused :
         {"> corvane.pub was written as -1 bytes.", "> ./corvane.pub was written as -1 bytes.",
          "> corvane.pub/x was written as -1 bytes.",
          "> corvane-release/x was written as -1 bytes."}) {
        // Does not stop at the first miss, so every absent line is reported by its text.
        EXPECT_NE(std::find(lines.begin(), lines.end(), refused), lines.end()) << refused;
    }
}

} // namespace
