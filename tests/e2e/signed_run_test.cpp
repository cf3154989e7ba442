// The built program with the publisher's key beside it, against a release signed with
// scripts/sign-update.sh.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <thread>

#include "tests/support/file_content.h"
#include "tests/support/folder_snapshot.h"
#include "tests/support/rtf_reader.h"
#include "tests/support/signed_folder.h"
#include "tests/support/temp_folder.h"
#include "tests/support/update_script.h"
#include "tools/script_server.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs the built program as a separate process against a scripted server in the test, and judges
// each run by what it leaves in the working folder, which requests it sent and what its log says.
// A test signs a release into a map from request path to content, serves that map, starts the
// program with the list's URL and then inspects the result. The map must be signed before it is
// altered, since an edit after signing is how a tampered file is served. Refused runs also exit
// with 0 unless CORVANE_EXIT_STATUS is set, so the status alone never proves an install.
class SignedRunTest : public testing::Test {
protected:
    TempFolder Release;
    // Kept apart from Work, so that the program and its key do not count among the files a run may
    // change.
    TempFolder ProgramFolder;
    TempFolder Work;
    // Keyed by request path, for example "/upd/app.dll". Server handlers capture it by reference
    // and read it when a request arrives, so it must outlive the server.
    std::map<std::string, std::string> Files;
    std::map<std::string, std::string> Environment = {
        {"QT_QPA_PLATFORM", "offscreen"}, {"LC_ALL", "C.UTF-8"}, {"http_proxy", ""}};

    void SetUp() override {
        // Work starts with old copies of app.dll and notes.txt but no lib/net.dll, so one run
        // covers both replacing a file and creating one in a new folder.
        Files = SignedUpdate(Release.Root(), {{"list.txt", "app.dll lib/net.dll notes.txt\n"},
                                              {"app.dll", "new app"},
                                              {"lib/net.dll", "new net"},
                                              {"notes.txt", "new notes"}});
        // Without a signature the tests that expect a refusal could pass for the wrong reason, so
        // a failed signing stops the test here.
        ASSERT_TRUE(Files.count("/upd/SHA256SUMS.sig"));
        std::ofstream(Work.Path("app.dll")) << "old app";
        std::ofstream(Work.Path("notes.txt")) << "old notes";
    }
    // Matches only the prefix because the rest of the name varies. Directory order is unspecified,
    // so the answer is definite only while Work holds a single log.
    std::string LogFile() const {
        for (const auto& entry : fs::directory_iterator(Work.Root())) {
            if (entry.path().filename().string().starts_with("updated_")) {
                return entry.path().string();
            }
        }
        return "";
    }
};

TEST_F(SignedRunTest, ASignedReleaseInstallsFully) {
    ScriptServer server([&](const RecordedRequest& request) { return UpdateFrom(request, Files); });
    const std::string program = ProgramWithKey(ProgramFolder.Root(), CORVANE_BINARY);
    EXPECT_EQ(
        RunProgram(program, {server.Url("/upd/list.txt")}, Work.Root().string(), Environment, 120s)
            .ExitStatus,
        0);
    EXPECT_EQ(FileContent(Work.Path("app.dll")), "new app");
    EXPECT_EQ(FileContent(Work.Path("lib/net.dll")), "new net");
    EXPECT_EQ(FileContent(Work.Path("notes.txt")), "new notes");
    ASSERT_FALSE(LogFile().empty());
    const auto lines = ReadRtfLines(LogFile());
    // Guards the two fixed indexes below: reading lines[8] needs at least nine lines.
    ASSERT_GT(lines.size(), 8u);
    // The signature line comes just before the file count. In an unsigned run the count itself
    // stands at index 7, as WithoutAKeyTheSameServersRunIsUnchanged checks.
    EXPECT_EQ(lines[7], "The update is signed by the publisher.");
    EXPECT_EQ(lines[8], "Total 3 files found.");
}

// The publisher vouches for every path of a signed release: its folders are made at any depth
// (and go again when the run fails). A release with an entry whose way is taken by a file is
// one this folder cannot hold: the run fails before any request for its files, the old set
// kept. An unsigned list keeps the first-level rule.
TEST_F(SignedRunTest, FoldersAtAnyDepthAreMadeForASignedRelease) {
    TempFolder deep;
    // The entry needs three nested folders, docs, docs/en and docs/en/guide, none of which exists
    // in Work.
    const auto files = SignedUpdate(deep.Root(), {{"list.txt", "docs/en/guide/help.txt app.dll\n"},
                                                  {"docs/en/guide/help.txt", "help"},
                                                  {"app.dll", "new app"}});
    const std::string program = ProgramWithKey(ProgramFolder.Root(), CORVANE_BINARY);
    {
        ScriptServer server(
            [&](const RecordedRequest& request) { return UpdateFrom(request, files); });
        EXPECT_EQ(RunProgram(program, {server.Url("/upd/list.txt")}, Work.Root().string(),
                             Environment, 120s)
                      .ExitStatus,
                  0);
        EXPECT_EQ(FileContent(Work.Path("docs/en/guide/help.txt")), "help");
        EXPECT_EQ(FileContent(Work.Path("app.dll")), "new app");
    }
    TempFolder blockedRelease;
    // app.dll is listed before the entry that cannot be placed. A program that checked entries one
    // at a time would already have asked for app.dll, so the zero counts below show that the whole
    // list is checked first.
    const auto blockedFiles = SignedUpdate(
        blockedRelease.Root(),
        {{"list.txt", "app.dll data/x.bin\n"}, {"data/x.bin", "x"}, {"app.dll", "newer app"}});
    TempFolder blocked;
    std::ofstream(blocked.Path("data")) << "a file where a folder would go";
    std::ofstream(blocked.Path("app.dll")) << "old app";
    ScriptServer server(
        [&](const RecordedRequest& request) { return UpdateFrom(request, blockedFiles); });
    std::map<std::string, std::string> withStatus = Environment;
    // Makes a failed run exit with 1. Without it the refusal would end in 0 like the other refused
    // runs here.
    withStatus["CORVANE_EXIT_STATUS"] = "1";
    EXPECT_EQ(RunProgram(program, {server.Url("/upd/list.txt")}, blocked.Root().string(),
                         withStatus, 120s)
                  .ExitStatus,
              1);
    EXPECT_EQ(FileContent(blocked.Path("data")), "a file where a folder would go");
    EXPECT_EQ(FileContent(blocked.Path("app.dll")), "old app");
    const std::vector<std::string> asked = RequestLines(server);
    EXPECT_EQ(std::count(asked.begin(), asked.end(), "GET /upd/data/x.bin"), 0);
    EXPECT_EQ(std::count(asked.begin(), asked.end(), "GET /upd/app.dll"), 0);
    // The outcome file must name both the kind of error and the entry at fault, so that an
    // application can tell which path blocked the release.
    const std::string outcome = FileContent(blocked.Path("corvane-outcome.json"));
    EXPECT_NE(outcome.find("\"error\": \"name\""), std::string::npos) << outcome;
    EXPECT_NE(outcome.find("\"entry\": \"data/x.bin\""), std::string::npos) << outcome;

    // A run that fails once the folders are made (its release record cannot be written: a
    // folder stands at one of its names) takes them away again.
    TempFolder failing;
    const auto release = SignedUpdate(failing.Root(), {{"list.txt", "docs/en/guide/help.txt\n"},
                                                       {"docs/en/guide/help.txt", "help"}});
    TempFolder work;
    // The inner folder keeps the blocking one from being empty, so a plain remove cannot clear it
    // out of the way.
    fs::create_directories(work.Path("corvane-release.sums/inside"));
    ScriptServer second(
        [&](const RecordedRequest& request) { return UpdateFrom(request, release); });
    // The exit status is not checked, because without CORVANE_EXIT_STATUS it would not tell a
    // failure from a success. The folder checks below do.
    RunProgram(program, {second.Url("/upd/list.txt")}, work.Root().string(), Environment, 120s);
    EXPECT_TRUE(fs::exists(work.Path("corvane-release.sums/inside")));
    // Checking the topmost folder is enough: if docs is gone, so are docs/en, docs/en/guide and
    // the file.
    EXPECT_FALSE(fs::exists(work.Path("docs")));
}

TEST_F(SignedRunTest, AChangedSecondFileLeavesEveryFileAsItWas) {
    // Changed after SetUp signed the release, so the signed sums still describe "new net" and the
    // signature itself stays valid. Only the comparison of the fetched bytes can catch it.
    Files["/upd/lib/net.dll"] = "evil net";
    const FolderSnapshot before = SnapshotOf(Work.Root());
    ScriptServer server([&](const RecordedRequest& request) { return UpdateFrom(request, Files); });
    const std::string program = ProgramWithKey(ProgramFolder.Root(), CORVANE_BINARY);
    EXPECT_EQ(
        RunProgram(program, {server.Url("/upd/list.txt")}, Work.Root().string(), Environment, 120s)
            .ExitStatus,
        0);
    // The bad file is the second entry, so notes.txt is never asked for. app.dll was fetched and
    // good, yet the snapshot shows that it was not left installed either.
    EXPECT_EQ(RequestLines(server).back(), "GET /upd/lib/net.dll");
    EXPECT_EQ(SnapshotOf(Work.Root()), before);
}

TEST_F(SignedRunTest, WithoutAKeyTheSameServersRunIsUnchanged) {
    ScriptServer server([&](const RecordedRequest& request) { return UpdateFrom(request, Files); });
    // Starts the binary where it was built instead of a copy made by ProgramWithKey, so no key is
    // put beside it.
    EXPECT_EQ(RunProgram(CORVANE_BINARY, {server.Url("/upd/list.txt")}, Work.Root().string(),
                         Environment, 120s)
                  .ExitStatus,
              0);
    // The server offers the signature and the sums here too, but a run without a key asks for
    // neither. Compare the list in UnchangedFilesAreNotFetched.
    EXPECT_EQ(RequestLines(server),
              (std::vector<std::string>{"TRACE /upd", "GET /upd/list.txt", "GET /upd/app.dll",
                                        "GET /upd/lib/net.dll", "GET /upd/notes.txt"}));
    EXPECT_EQ(FileContent(Work.Path("lib/net.dll")), "new net");
    EXPECT_EQ(ReadRtfLines(LogFile())[7], "Total 3 files found.");
}

// Only a regular file is the publisher's key (a link to one is followed). Anything else at its
// name ends the run before its first request: never an unsigned run, never a wait.
TEST_F(SignedRunTest, OnlyARegularFileIsTheKey) {
    // Place creates something at the full path of corvane.pub. Installs says whether the run
    // should then accept it as the key and carry out the update.
    struct Row {
        const char* Name;
        std::function<void(const fs::path&)> Place;
        bool Installs;
    };
    const std::string key =
        std::string(CORVANE_SOURCE_DIR) + "/tests/fixtures/signing/publisher.pub";
    // Opening a FIFO to read blocks until a writer appears, so a program that simply opened the
    // key would hang until the time limit. The ASSERT inside that lambda leaves only the lambda,
    // not the test.
    const Row rows[] = {
        {"a link that leads nowhere",
         [](const fs::path& at) { fs::create_symlink("/nonexistent/corvane.pub", at); }, false},
        {"a FIFO", [](const fs::path& at) { ASSERT_EQ(mkfifo(at.c_str(), 0644), 0); }, false},
        {"a folder", [](const fs::path& at) { fs::create_directory(at); }, false},
        {"a link to the key", [&key](const fs::path& at) { fs::create_symlink(key, at); }, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        TempFolder programFolder;
        TempFolder work;
        const fs::path program = programFolder.Root() / "corvane";
        // Copied bare, without ProgramWithKey, so that the row alone decides what stands at the
        // key's name.
        fs::copy_file(CORVANE_BINARY, program);
        row.Place(programFolder.Root() / "corvane.pub");
        ScriptServer server(
            [&](const RecordedRequest& request) { return UpdateFrom(request, Files); });
        const ProgramRun run = RunProgram(program.string(), {server.Url("/upd/list.txt")},
                                          work.Root().string(), Environment, 60s);
        EXPECT_EQ(run.ExitStatus, 0);
        // The exit status is 0 in each row, so the requests tell the cases apart: a refused key
        // means that not even the first TRACE went out.
        EXPECT_EQ(server.Requests().empty(), !row.Installs);
        EXPECT_EQ(fs::exists(work.Path("lib/net.dll")), row.Installs);
    }
}

// Corvane in the application's folder, the usual layout: a signed release may carry a new key
// (the next run uses it), but never what is no key, which would shut every later run out.
TEST_F(SignedRunTest, AReleaseMayReplaceTheKeyOnlyWithAKey) {
    const std::string fixtures = std::string(CORVANE_SOURCE_DIR) + "/tests/fixtures/signing/";
    for (const bool isAKey : {false, true}) {
        SCOPED_TRACE(isAKey ? "a new key" : "no key");
        TempFolder release;
        TempFolder work;
        // Both contents are signed correctly and match their sums. "not a key" can therefore be
        // refused only because the program looks at what the new key file holds.
        const std::string newKey = isAKey ? FileContent(fixtures + "other.pub") : "not a key\n";
        const auto files = SignedUpdate(release.Root(), {{"list.txt", "app.dll corvane.pub\n"},
                                                         {"app.dll", "new app"},
                                                         {"corvane.pub", newKey}});
        // The program and its key go into the working folder itself, so the listed corvane.pub is
        // the very key this run was started with.
        const std::string program = ProgramWithKey(work.Root(), CORVANE_BINARY);
        std::ofstream(work.Path("app.dll")) << "old app";
        // Taken after the program, the key and the old app.dll are in place, so equality later
        // means that the old key survived and app.dll, listed before it, was not replaced either.
        const FolderSnapshot before = SnapshotOf(work.Root());
        ScriptServer server(
            [&](const RecordedRequest& request) { return UpdateFrom(request, files); });
        EXPECT_EQ(RunProgram(program, {server.Url("/upd/list.txt")}, work.Root().string(),
                             Environment, 120s)
                      .ExitStatus,
                  0);
        if (isAKey) {
            EXPECT_EQ(FileContent(work.Path("corvane.pub")), newKey);
            EXPECT_EQ(FileContent(work.Path("app.dll")), "new app");
        } else {
            EXPECT_EQ(SnapshotOf(work.Root()), before);
        }
    }
}

// A publisher's mistake is caught where it is made: sign-update.sh refuses, with the reason, a
// release every run would refuse, and changes nothing in the folder.
TEST(SignUpdate, ARefusedReleaseIsNotSigned) {
    // List is the raw text of list.txt. Reason is what must follow the script's "sign-update: not
    // signed: " prefix.
    struct Row {
        const char* Name;
        std::string List;
        std::string Reason;
    };
    // Except in the last row, each list starts with app.exe, which exists and is acceptable, so
    // the refusal must come from the second entry. The last row holds only separators. The quotes
    // around a|b.txt belong to the list's syntax and do not appear in the reason.
    const Row rows[] = {
        {"a listed file that is not there", "app.exe missing.dll\n",
         "the list names missing.dll, which is not in the folder"},
        {"a name that leaves the folder", "app.exe ../app.exe\n",
         "../app.exe leaves the folder: every run refuses it"},
        {"a name Windows refuses", "app.exe \"a|b.txt\"\n",
         "a|b.txt holds a character no Windows file name may hold"},
        {"a device", "app.exe aux.dll\n", "aux.dll names a Windows device"},
        {"Corvane's own", "app.exe corvane-partial/x\n",
         "corvane-partial/x reaches one of Corvane's own names"},
        {"nothing listed", " , \n", "the list names no file"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        TempFolder release;
        std::ofstream(release.Path("list.txt")) << row.List;
        std::ofstream(release.Path("app.exe")) << "app";
        const FolderSnapshot before = SnapshotOf(release.Root());
        const std::string script = std::string(CORVANE_SOURCE_DIR) + "/scripts/sign-update.sh";
        const std::string key =
            std::string(CORVANE_SOURCE_DIR) + "/tests/fixtures/signing/publisher.key";
        // The error text goes to a folder of its own. Written into the release folder, it would
        // itself break the snapshot comparison.
        TempFolder said;
        // bash -c gives the first word after the command to $0, so $0 is the script, $1 the
        // signing key and $2 the error file. The "." is the release folder, because the command
        // runs there.
        EXPECT_EQ(RunProgram("/bin/bash",
                             {"-c", "bash \"$0\" \"$1\" . 2>\"$2\"", script, key, said.Path("err")},
                             release.Root().string(), {}, 60s)
                      .ExitStatus,
                  1);
        EXPECT_NE(FileContent(said.Path("err")).find("sign-update: not signed: " + row.Reason),
                  std::string::npos)
            << FileContent(said.Path("err"));
        // Shows that the refusal came before any signature or sums file was left behind.
        EXPECT_EQ(SnapshotOf(release.Root()), before);
    }
}

// The release lines of scripts/sign-update.sh, end to end: they leave `sha256sum -c` content;
// a release signed later installs and is recorded; the earlier one served again changes
// nothing and fetches no entry; a record that is a link is no record to trust.
TEST_F(SignedRunTest, AnOlderReleaseServedAgainIsRefused) {
    TempFolder earlyFolder;
    TempFolder lateFolder;
    const auto release = [](const fs::path& folder, const std::string& app, SigningTime time) {
        return SignedUpdate(folder, {{"list.txt", "app.dll\n"}, {"app.dll", app}}, time);
    };
    // The times are seconds since 1970. The two releases lie 10,000,000 seconds apart, nearly 116
    // days, so their order does not depend on when the test runs.
    const auto early = release(earlyFolder.Root(), "app 1", {"1780000000", "", {}});
    const auto late = release(lateFolder.Root(), "app 2", {"1790000000", "3650", {}});
    // Each header line has 39 characters: 18 for "# corvane release " or "# corvane expires ", 20
    // for the time and 1 for the newline, so 78 covers both. 1790000000 is 2026-09-21T14:13:20Z,
    // and 3650 days later is 2036-09-18, because three leap days fall in between.
    EXPECT_EQ(late.at("/upd/SHA256SUMS").substr(0, 78), "# corvane release 2026-09-21T14:13:20Z\n"
                                                        "# corvane expires 2036-09-18T14:13:20Z\n");
    // sha256sum skips lines that start with '#', while --strict fails on any other malformed line.
    // Status 0 thus shows that the release headers do not spoil the file for the standard tool.
    EXPECT_EQ(RunProgram("/usr/bin/sha256sum", {"--strict", "-c", "SHA256SUMS"},
                         lateFolder.Root().string(), {}, 30s)
                  .ExitStatus,
              0);
    const std::string program = ProgramWithKey(ProgramFolder.Root(), CORVANE_BINARY);
    // Each call starts a new server, so the request lines it returns belong to that one run.
    const auto runAgainst = [&](const std::map<std::string, std::string>& files) {
        ScriptServer server(
            [&](const RecordedRequest& request) { return UpdateFrom(request, files); });
        EXPECT_EQ(RunProgram(program, {server.Url("/upd/list.txt")}, Work.Root().string(),
                             Environment, 120s)
                      .ExitStatus,
                  0);
        return RequestLines(server);
    };

    runAgainst(late);
    EXPECT_EQ(FileContent(Work.Path("app.dll")), "app 2");
    // The record holds the time from the release header, which later runs compare against.
    EXPECT_EQ(FileContent(Work.Path("corvane-release")), "2026-09-21T14:13:20Z\n");

    const FolderSnapshot installed = SnapshotOf(Work.Root());
    EXPECT_EQ(runAgainst(early).back(), "GET /upd/SHA256SUMS.zst"); // refused before any entry
    EXPECT_EQ(SnapshotOf(Work.Root()), installed);

    TempFolder elsewhere;
    // This time is older than both releases. A program that followed the link would find the late
    // release newer and install it, so the refusal below can come only from the record being a
    // link.
    std::ofstream(elsewhere.Path("record")) << "2026-01-01T00:00:00Z\n";
    // The real record has to go first, since create_symlink fails when the name is taken.
    fs::remove(Work.Path("corvane-release"));
    fs::create_symlink(elsewhere.Path("record"), Work.Path("corvane-release"));
    const FolderSnapshot linked = SnapshotOf(Work.Root());
    // The run ends one step sooner than for the older release above: the signature is fetched, but
    // the sums are not.
    EXPECT_EQ(runAgainst(late).back(), "GET /upd/SHA256SUMS.sig");
    EXPECT_EQ(SnapshotOf(Work.Root()), linked);
    // The record must not be written through the link either.
    EXPECT_EQ(FileContent(elsewhere.Path("record")), "2026-01-01T00:00:00Z\n");
}

// How many processes run the program file at path.
int ProcessesRunning(const fs::path& path) {
    int count = 0;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::error_code error;
        // The error_code form keeps the scan going over entries that are no process, processes
        // that have just ended and those whose link may not be read. None of these is counted.
        const fs::path exe = fs::read_symlink(entry.path() / "exe", error);
        // Linux reports the program file's present path and adds " (deleted)" once it is unlinked.
        // A count of 1 therefore means that the process is alive and also that its own file still
        // stands at path.
        count += !error && exe == path ? 1 : 0;
    }
    return count;
}

// A signed run fetches and checks every changed file before it stops or replaces anything: a
// tampered third file leaves the program running from the first one alone.
TEST_F(SignedRunTest, NothingIsStoppedBeforeEveryChangedFileIsInAndChecked) {
    // A copy of sleep gives the process a program path of its own, so other sleep processes on the
    // machine are not counted.
    fs::copy_file("/bin/sleep", Work.Path("app.bin"));
    const auto files = SignedUpdate(Release.Root(), {{"list.txt", "app.bin notes.txt lib/x.dll\n"},
                                                     {"app.bin", "new app"},
                                                     {"notes.txt", "new notes"},
                                                     {"lib/x.dll", "new x"}});
    // Only the served copy is altered. The sums and the signature still describe "new x".
    auto served = files;
    served["/upd/lib/x.dll"] = "evil x";
    // The process ends by itself after 60 s. The run must finish before that, or the count after
    // it would be 0 even though nothing was stopped.
    BackgroundProcess app({Work.Path("app.bin"), "60"});
    // Until the new process has loaded the program, /proc still shows the file it was started
    // from. This waits up to 100 times 20 ms, about 2 s.
    for (int i = 0; i < 100 && ProcessesRunning(Work.Path("app.bin")) == 0; ++i) {
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_EQ(ProcessesRunning(Work.Path("app.bin")), 1);
    const FolderSnapshot before = SnapshotOf(Work.Root());
    ScriptServer server(
        [&](const RecordedRequest& request) { return UpdateFrom(request, served); });
    const std::string program = ProgramWithKey(ProgramFolder.Root(), CORVANE_BINARY);
    EXPECT_EQ(
        RunProgram(program, {server.Url("/upd/list.txt")}, Work.Root().string(), Environment, 120s)
            .ExitStatus,
        0);
    // The last request is for the third entry, so the run got past app.bin and notes.txt and still
    // had not stopped the program.
    EXPECT_EQ(RequestLines(server).back(), "GET /upd/lib/x.dll");
    EXPECT_EQ(ProcessesRunning(Work.Path("app.bin")), 1);
    EXPECT_EQ(SnapshotOf(Work.Root()), before);
}

// Files that already are as signed are neither fetched nor replaced, and a program running one
// is not stopped; a file reached through a link is no installed file. The first entry holds
// its signed bytes, so it is opened as after a run that wrote it.
TEST_F(SignedRunTest, UnchangedFilesAreNotFetched) {
    TempFolder tools;
    // Stands in for the desktop's opener: it adds its arguments as a line to a file, so the test
    // can see what was opened and how often.
    std::ofstream(tools.Path("xdg-open"))
        << "#!/bin/sh\necho \"$@\" >> \"" << tools.Path("opened") << "\"\n";
    fs::permissions(tools.Path("xdg-open"), fs::perms::owner_all);
    std::map<std::string, std::string> environment = Environment;
    environment["PATH"] = tools.Root().string() + ":" + getenv("PATH");
    // Using sleep's bytes as setup.exe makes the installed file equal to the signed one and also
    // able to run.
    const std::string setup = FileContent("/bin/sleep");
    const auto files =
        SignedUpdate(Release.Root(), {{"list.txt", "setup.exe data.bin linked.txt\n"},
                                      {"setup.exe", setup},
                                      {"data.bin", "data"},
                                      {"linked.txt", "linked"}});
    fs::copy_file("/bin/sleep", Work.Path("setup.exe"));
    std::ofstream(Work.Path("data.bin")) << "data";
    TempFolder elsewhere;
    std::ofstream(elsewhere.Path("linked.txt")) << "linked";
    // The link leads to exactly the signed bytes, so a comparison of content alone would call
    // linked.txt up to date and skip it.
    fs::create_symlink(elsewhere.Path("linked.txt"), Work.Path("linked.txt"));
    BackgroundProcess running({Work.Path("setup.exe"), "60"});
    for (int i = 0; i < 100 && ProcessesRunning(Work.Path("setup.exe")) == 0; ++i) {
        std::this_thread::sleep_for(20ms);
    }
    ScriptServer server([&](const RecordedRequest& request) { return UpdateFrom(request, files); });
    const std::string program = ProgramWithKey(ProgramFolder.Root(), CORVANE_BINARY);
    EXPECT_EQ(
        RunProgram(program, {server.Url("/upd/list.txt")}, Work.Root().string(), environment, 120s)
            .ExitStatus,
        0);
    // Only linked.txt is fetched after the signature and the sums; setup.exe and data.bin do not
    // appear.
    EXPECT_EQ(
        RequestLines(server),
        (std::vector<std::string>{"TRACE /upd", "GET /upd/list.txt", "GET /upd/SHA256SUMS.sig",
                                  "GET /upd/SHA256SUMS.zst", "GET /upd/linked.txt"}));
    EXPECT_EQ(ProcessesRunning(Work.Path("setup.exe")), 1);
    EXPECT_FALSE(fs::is_symlink(Work.Path("linked.txt")));
    ASSERT_FALSE(LogFile().empty());
    const auto lines = ReadRtfLines(LogFile());
    const std::vector<std::string> expected = {
        "> setup.exe is already up to date.", "> data.bin is already up to date.",
        "> downloading linked.txt ....", "> linked.txt was written as 6 bytes."};
    // Looked up by content and not by index, so other log lines may stand between them.
    for (const std::string& line : expected) {
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
    }
    // The opener may still be at work when the run has ended, so its file gets about 2 s to
    // appear.
    for (int i = 0; i < 100 && !fs::exists(tools.Path("opened")); ++i) {
        std::this_thread::sleep_for(20ms);
    }
    // Comparing the whole file shows that the opener ran once and was given the full path of the
    // first entry.
    EXPECT_EQ(FileContent(tools.Path("opened")), Work.Path("setup.exe") + "\n");
}

// A run whose server goes away in the middle of a file (and stays away through every retry)
// keeps what came; the next run goes on from there with one ranged request and installs it.
TEST_F(SignedRunTest, AFileCutOffGoesOnInTheNextRun) {
    std::string big(2 * 1024 * 1024, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) {
        // The byte is bits 13 to 20 of the product, so neighbours differ and a piece joined at the
        // wrong offset would show. For example, i = 1 gives 2654435761 >> 13 = 324027, whose low
        // byte is 187.
        big[i] = static_cast<char>((i * 2654435761u) >> 13);
    }
    TempFolder release;
    const auto files = SignedUpdate(release.Root(), {{"list.txt", "big.bin\n"}, {"big.bin", big}});
    const std::string program = ProgramWithKey(ProgramFolder.Root(), CORVANE_BINARY);
    constexpr std::size_t Cut = 1024 * 1024;
    {
        // Every request for big.bin is cut, retries included, so the first run cannot complete it.
        // The other paths are answered in full, so the signature and the sums still check out.
        ScriptServer cutting([&](const RecordedRequest& request) {
            return request.Target() == "/upd/big.bin" ? CutReply(big, Cut)
                                                      : UpdateFrom(request, files);
        });
        (void)RunProgram(program, {cutting.Url("/upd/list.txt")}, Work.Root().string(), Environment,
                         120s);
    }
    const auto [name, kept] = KeptPartial(Work.Root());
    // 64 characters is the length of a SHA-256 in hex.
    EXPECT_EQ(name.size(), 64u);
    // Compared inside EXPECT_TRUE so that a failure does not print a megabyte of binary data.
    EXPECT_TRUE(kept == big.substr(0, Cut));
    EXPECT_FALSE(fs::exists(Work.Path("big.bin")));

    ScriptServer serving(
        [&](const RecordedRequest& request) { return UpdateWithRangesFrom(request, files); });
    (void)RunProgram(program, {serving.Url("/upd/list.txt")}, Work.Root().string(), Environment,
                     120s);
    EXPECT_TRUE(FileContent(Work.Path("big.bin")) == big);
    std::vector<std::string> ranges;
    for (const RecordedRequest& request : serving.Requests()) {
        if (request.Target() == "/upd/big.bin") {
            // Drops the request line: the search finds its end and the 2 skips the line break,
            // leaving the headers.
            ranges.push_back(request.Raw.substr(request.Raw.find("\r\n") + 2));
        }
    }
    ASSERT_EQ(ranges.size(), 1u);
    // 1048576 is Cut, the first byte not yet held, and the open end asks for all the rest. The
    // line breaks on both sides make the match cover the whole header line.
    EXPECT_NE(ranges[0].find("\r\nRange: bytes=1048576-\r\n"), std::string::npos) << ranges[0];
    // Once the file is installed, the kept part and its folder must be gone.
    EXPECT_FALSE(fs::exists(Work.Path("corvane-partial")));
}

} // namespace
