// corvane.exe under Wine, started as a user would, against the scripted server on this side.
// Run by scripts/test-windows.sh, which builds both programs and names them in the
// environment: CORVANE_EXE, WINDOWS_HELPERS (marker.exe, trust_root.exe, planted.dll),
// WINEPREFIX, and KOREAN_LOCPATH (a folder holding the ko_KR.UTF-8 locale).
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <thread>
#include <tuple>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "encoding/base64.h"
#include "encoding/hex.h"
#include "tests/support/changed_file.h"
#include "tests/support/file_content.h"
#include "tests/support/folder_snapshot.h"
#include "tests/support/program_runner.h"
#include "tests/support/rtf_reader.h"
#include "tests/support/signed_folder.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_authority.h"
#include "tests/support/today.h"
#include "tests/support/update_script.h"
#include "tests/support/web_server.h"
#include "tools/script_server.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string Setting(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

std::map<std::string, std::string> WineEnvironment(bool korean = false) {
    std::map<std::string, std::string> environment = {
        {"WINEARCH", "win64"}, {"WINEDEBUG", "-all"}, {"WINEDLLOVERRIDES", "mscoree,mshtml="},
        {"LANGUAGE", ""},      {"LC_MESSAGES", ""},   {"LC_TIME", ""}};
    // C.UTF-8 is English to Wine (en-US, code page 1252) and, like every locale here, names its
    // Unix files in UTF-8, as NTFS holds any name; a locale that does not exist (en_US.UTF-8
    // is not built here) falls back to ASCII file names, where no Hangul name can be made.
    environment["LC_ALL"] = korean ? "ko_KR.UTF-8" : "C.UTF-8";
    environment["LANG"] = environment["LC_ALL"];
    environment["LOCPATH"] = korean ? Setting("KOREAN_LOCPATH") : "";
    return environment;
}

ProgramRun RunExe(const std::string& exe, const std::vector<std::string>& arguments,
                  const TempFolder& work, bool korean = false) {
    std::vector<std::string> all = {exe};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return RunProgram("/usr/bin/wine", all, work.Root().string(), WineEnvironment(korean), 180s);
}

ProgramRun RunCorvane(const std::vector<std::string>& arguments, const TempFolder& work,
                      bool korean = false) {
    return RunExe(Setting("CORVANE_EXE"), arguments, work, korean);
}

std::string LogFileIn(const TempFolder& work) {
    for (const auto& entry : fs::directory_iterator(work.Root())) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("updated_") && name.ends_with(".log")) {
            return entry.path().string();
        }
    }
    return "";
}

// Waits (at most 30 s) for condition; true once it holds.
template <typename Condition> bool WaitFor(Condition condition) {
    for (int i = 0; i < 600; ++i) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(50ms);
    }
    return condition();
}

// Whether a process of this side runs a program of that image name (Wine's processes carry the
// Windows command line).
bool AProcessRuns(std::string image) {
    std::transform(image.begin(), image.end(), image.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string pid = entry.path().filename().string();
        if (!std::all_of(pid.begin(), pid.end(), [](unsigned char c) { return std::isdigit(c); })) {
            continue;
        }
        std::ifstream in(entry.path() / "cmdline", std::ios::binary);
        std::string command((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::transform(command.begin(), command.end(), command.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (command.find(image) != std::string::npos) {
            return true;
        }
    }
    return false;
}

std::string Marker() {
    return FileContent(fs::path(Setting("WINDOWS_HELPERS")) / "marker.exe");
}

// The test authority among the prefix's trusted roots while it lives, removed again at the end
// whatever the test did.
class TrustedTestAuthority {
public:
    explicit TrustedTestAuthority(const TempFolder& work)
        : Work(work), Helper((fs::path(Setting("WINDOWS_HELPERS")) / "trust_root.exe").string()) {
        Ok = RunExe(Helper, {"add", TestAuthority().AuthorityFile}, Work).ExitStatus == 0;
    }
    ~TrustedTestAuthority() {
        EXPECT_EQ(RunExe(Helper, {"remove", TestAuthority().AuthorityFile}, Work).ExitStatus, 0);
    }
    TrustedTestAuthority(const TrustedTestAuthority&) = delete;
    TrustedTestAuthority& operator=(const TrustedTestAuthority&) = delete;

    [[nodiscard]] bool Added() const { return Ok; }

private:
    const TempFolder& Work;
    std::string Helper;
    bool Ok = false;
};

std::string HttpsListUrl(const ScriptServer& server) {
    return "https://localhost:" + std::to_string(server.Port()) + "/upd/list.txt";
}

class WindowsRunTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(Setting("CORVANE_EXE").empty()) << "run through scripts/test-windows.sh";
    }
    TempFolder Work;
};

TEST_F(WindowsRunTest, CompleteEnglishRunOpensTheInstallerInTheWorkingFolder) {
    const std::map<std::string, std::string> files = {
        {"/upd/list.txt", "setup.exe\r\ndata/readme.txt\r\n"},
        {"/upd/setup.exe", Marker()},
        {"/upd/data/readme.txt", "read me\r\nplease\n"}};
    ScriptServer server([&](const RecordedRequest& request) { return UpdateFrom(request, files); });
    const ProgramRun run = RunCorvane({server.Url("/upd/list.txt")}, Work);
    EXPECT_EQ(run.ExitStatus, 0);
    EXPECT_EQ(RequestLines(server),
              (std::vector<std::string>{"TRACE /upd", "GET /upd/list.txt", "GET /upd/setup.exe",
                                        "GET /upd/data/readme.txt"}));
    EXPECT_EQ(FileContent(Work.Path("setup.exe")), Marker());
    EXPECT_EQ(FileContent(Work.Path("data/readme.txt")), "read me\r\nplease\n");
    const std::string log = LogFileIn(Work);
    ASSERT_FALSE(log.empty());
    const std::string name = fs::path(log).filename().string();
    // en-US writes M/d/yyyy; the '/' cannot stand in a file name.
    const Today today = Today::Now();
    EXPECT_EQ(name, "updated_" + std::to_string(today.Month) + "-" + std::to_string(today.Day) +
                        "-" + std::to_string(today.Year) + ".log");
    const std::string size = std::to_string(Marker().size());
    EXPECT_EQ(
        ReadRtfLines(log),
        (std::vector<std::string>{
            "Corvane Program.", "Keeps your application up to date.",
            "Made by the Corvane developers.", "", "Preparing to installation ...",
            "connecting to server", "Recieving datas from server ...", "Total 2 files found.",
            "Starting download from server ...",
            "First file is executive. It may lunches automatically.",
            "> downloading setup.exe ....", "> setup.exe was written as " + size + " bytes.",
            "> downloading data/readme.txt ....", "> data/readme.txt was written as 16 bytes.", "",
            "Completing updates ...", "Log file - " + name + " will be written."}));
    // The shell started the downloaded installer, in the working folder.
    EXPECT_TRUE(WaitFor([&] { return fs::exists(Work.Path("opened.txt")); }));
}

TEST_F(WindowsRunTest, CompleteKoreanRunWithAnEntryInTheSystemCodePage) {
    // "한.txt" as the list gives it on a Korean system: code page 949 bytes.
    const std::string hangulEntry = "\xc7\xd1.txt";
    const std::map<std::string, std::string> files = {{"/upd/list.txt", "notes.txt " + hangulEntry},
                                                      {"/upd/notes.txt", "n"},
                                                      {"/upd/" + hangulEntry, "hangul"}};
    ScriptServer server([&](const RecordedRequest& request) { return UpdateFrom(request, files); });
    const ProgramRun run = RunCorvane({server.Url("/upd/list.txt")}, Work, true);
    EXPECT_EQ(run.ExitStatus, 0);
    // The entry goes out on the wire as the list's bytes.
    EXPECT_EQ(RequestLines(server).back(), "GET /upd/" + hangulEntry);
    EXPECT_EQ(FileContent(Work.Path("한.txt")), "hangul");
    const std::string log = LogFileIn(Work);
    ASSERT_FALSE(log.empty());
    const std::string name = fs::path(log).filename().string();
    // A Korean Windows writes yyyy. M. d.
    const Today korean = Today::Now();
    EXPECT_EQ(name, "updated_" + std::to_string(korean.Year) + ". " + std::to_string(korean.Month) +
                        ". " + std::to_string(korean.Day) + "..log");
    EXPECT_EQ(
        ReadRtfLines(log),
        (std::vector<std::string>{
            "Corvane 프로그램.", "Keeps your application up to date.",
            "Made by the Corvane developers.", "", "설치를 준비 합니다. 잠시만 기다려 주세요 ...",
            "서버에 접속 합니다.", "서버로 부터 자료를 받아 옵니다 ...",
            "총 2 개의 파일이 있습니다.", "서버로 부터 다운로드를 시작 합니다 ...",
            "> 다운로드 - notes.txt ...", "> notes.txt 이 1 바이트 기록 되었습니다.",
            "> 다운로드 - 한.txt ...", "> 한.txt 이 6 바이트 기록 되었습니다.", "",
            "업데이트를 종료 중 입니다 ...", "로그 파일 " + name + "이 기록 되었습니다."}));
}

// A signed release names its files in UTF-8 (as sign-update.sh writes them) on every locale:
// on a Korean system data/설명서.txt lands under that very name. An unsigned list in the
// system's code page whose name is not text there is refused before any request, and leaves
// nothing that holds up the next run.
TEST_F(WindowsRunTest, NamesOnAKoreanSystemAreWrittenExactlyOrRefused) {
    const std::string manual = "data/설명서.txt";
    TempFolder release;
    TempFolder programFolder;
    const std::map<std::string, std::string> files = SignedUpdate(
        release.Root(),
        {{"list.txt", "app.dll " + manual + "\r\n"}, {"app.dll", "app"}, {manual, "manual"}});
    const std::string exe = ProgramWithKey(programFolder.Root(), Setting("CORVANE_EXE"));
    {
        ScriptServer server(
            [&](const RecordedRequest& request) { return UpdateFrom(request, files); });
        EXPECT_EQ(RunExe(exe, {server.Url("/upd/list.txt")}, Work, true).ExitStatus, 0);
        EXPECT_EQ(FileContent(Work.Path(manual)), "manual");
        const std::string log = LogFileIn(Work);
        ASSERT_FALSE(log.empty());
        const std::vector<std::string> lines = ReadRtfLines(log);
        EXPECT_NE(
            std::find(lines.begin(), lines.end(), "> " + manual + " 이 6 바이트 기록 되었습니다."),
            lines.end());
    }
    TempFolder plain;
    const std::map<std::string, std::string> unsignedFiles = {
        {"/upd/list.txt", "notes.txt " + manual}, {"/upd/notes.txt", "n"}, {"/upd/" + manual, "m"}};
    ScriptServer server(
        [&](const RecordedRequest& request) { return UpdateFrom(request, unsignedFiles); });
    EXPECT_EQ(RunCorvane({server.Url("/upd/list.txt")}, plain, true).ExitStatus, 0);
    EXPECT_EQ(RequestLines(server).back(), "GET /upd/notes.txt");
    EXPECT_FALSE(fs::exists(plain.Path("data")));
    const std::string log = LogFileIn(plain);
    ASSERT_FALSE(log.empty());
    const std::vector<std::string> lines = ReadRtfLines(log);
    EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                           [](const std::string& line) {
                               return line.ends_with(" 이 -1 바이트 기록 되었습니다.");
                           }),
              lines.end());
    fs::remove(log);
    const std::map<std::string, std::string> next = {{"/upd/list.txt", "notes.txt"},
                                                     {"/upd/notes.txt", "n2"}};
    ScriptServer nextServer(
        [&](const RecordedRequest& request) { return UpdateFrom(request, next); });
    EXPECT_EQ(RunCorvane({nextServer.Url("/upd/list.txt")}, plain, true).ExitStatus, 0);
    EXPECT_EQ(FileContent(plain.Path("notes.txt")), "n2");
    EXPECT_FALSE(fs::exists(plain.Path("corvane-undo")));
}

// On an English system (code page 1252, which has no Hangul) a signed release's UTF-8 names
// are written exactly all the same, asked for in ASCII: nginx and Python's http.server (which
// reads the request line as ASCII and split a raw UTF-8 name at byte 0x85) deliver
// data/설명서.txt byte for byte, and the outcome says so.
TEST_F(WindowsRunTest, ASignedHangulNameInstallsOnAnEnglishSystem) {
    const std::string manual = "data/설명서.txt";
    const std::string content = std::string("manual \xEC\x84\xA4\r\n") + '\0' + "\x85 end";
    TempFolder programFolder;
    const std::string exe = ProgramWithKey(programFolder.Root(), Setting("CORVANE_EXE"));
    TempFolder release;
    WriteSignedRelease(
        release.Root(),
        {{"list.txt", "app.dll " + manual + "\r\n"}, {"app.dll", "app"}, {manual, content}}, false);
    for (const WebServerKind kind : {WebServerKind::Nginx, WebServerKind::Python}) {
        SCOPED_TRACE(kind == WebServerKind::Nginx ? "nginx" : "python");
        TempFolder work;
        const WebServer web(kind, release.Root());
        ASSERT_TRUE(web.Listening()) << web.ErrorLog();
        EXPECT_EQ(RunExe(exe, {web.Url("/upd/list.txt")}, work).ExitStatus, 0);
        EXPECT_TRUE(FileContent(work.Path(manual)) == content);
        const nlohmann::json outcome =
            nlohmann::json::parse(FileContent(work.Path("corvane-outcome.json")));
        EXPECT_EQ(outcome["result"], "updated") << outcome.dump();
        ASSERT_EQ(outcome["files"].size(), 2u);
        EXPECT_EQ(outcome["files"][1]["name"], manual);
        EXPECT_EQ(outcome["files"][1]["way"], "whole");
        if (kind == WebServerKind::Nginx) {
            const std::vector<std::string> lines = web.RequestLines(7);
            EXPECT_NE(std::find(lines.begin(), lines.end(),
                                "GET /upd/data/%EC%84%A4%EB%AA%85%EC%84%9C.txt HTTP/1.1"),
                      lines.end());
        }
    }
}

// A run that fails after it replaced and created files puts the folder back as it was, and
// opens nothing: not the new installer, not the old one.
TEST_F(WindowsRunTest, AFailedRunPutsTheFolderBackAndOpensNothing) {
    ScriptedReply cut;
    cut.Parts = {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly ten.."};
    cut.CloseAfter = true;
    // A body cut short is asked for 3 more times (after 1, 2, 4 s) before the run fails.
    const std::tuple<const char*, ScriptedReply, std::size_t> rows[] = {
        {"a later 404", ScriptedReply::Of(HttpReply(404, "gone")), 8},
        {"a later cut every time", cut, 11}};
    for (const auto& [name, lastReply, requests] : rows) {
        SCOPED_TRACE(name);
        TempFolder work;
        fs::create_directory(work.Path("data"));
        std::ofstream(work.Path("setup.exe"), std::ios::binary) << Marker();
        std::ofstream(work.Path("core.dll")) << "old core";
        std::ofstream(work.Path("data/x.txt")) << "old x";
        fs::permissions(work.Path("data/x.txt"), fs::perms(0644));
        const FolderSnapshot before = SnapshotOf(work.Root(), PermissionView::ReadOnly);
        const std::map<std::string, std::string> files = {
            {"/upd/list.txt", "setup.exe new.txt lib/net.dll core.dll data/x.txt last.bin"},
            {"/upd/setup.exe", Marker()},
            {"/upd/new.txt", "new"},
            {"/upd/lib/net.dll", "net"},
            {"/upd/core.dll", "new core"},
            {"/upd/data/x.txt", "new x"}};
        ScriptServer server([&](const RecordedRequest& request) {
            return request.Target() == "/upd/last.bin" ? lastReply : UpdateFrom(request, files);
        });
        const ProgramRun run = RunCorvane({server.Url("/upd/list.txt")}, work);
        EXPECT_EQ(run.ExitStatus, 0);
        EXPECT_EQ(server.Requests().size(), requests);
        // A program the run opened has run (and left its mark) once none runs any more.
        EXPECT_TRUE(WaitFor([] { return !AProcessRuns("setup.exe"); }));
        EXPECT_EQ(SnapshotOf(work.Root(), PermissionView::ReadOnly), before);
    }
}

// kill -9 while the third entry arrives: no temporary file stays, and the next start (the
// server is down) puts the folder back.
TEST_F(WindowsRunTest, AKilledRunIsPutBackByTheNextStart) {
    std::ofstream(Work.Path("app.exe")) << "old app";
    std::ofstream(Work.Path("core.dll")) << "old core";
    const FolderSnapshot before = SnapshotOf(Work.Root(), PermissionView::ReadOnly);
    ScriptServer server([&](const RecordedRequest& request) {
        if (request.Target() == "/upd/stall.bin") {
            return StallingReply(); // the run is killed while it waits
        }
        return UpdateFrom(request, {{"/upd/list.txt", "app.exe lib/net.dll stall.bin core.dll"},
                                    {"/upd/app.exe", "new app"},
                                    {"/upd/lib/net.dll", "net"}});
    });
    int polls = 0;
    std::vector<std::string> all = {Setting("CORVANE_EXE"), server.Url("/upd/list.txt")};
    const ProgramRun killed = RunProgramKilledWhen(
        "/usr/bin/wine", all, Work.Root().string(), WineEnvironment(), 180s, [&] {
            const auto requests = server.Requests();
            return !requests.empty() && requests.back().Target() == "/upd/stall.bin" &&
                   ++polls > 50;
        });
    ASSERT_EQ(killed.ExitStatus, -2);
    // The Wine server closes what the process held (its lock and its temporary files go with
    // their handles) a moment after the kill; a temporary file that stays is a fault.
    const auto closedEverything = [&] {
        const FolderSnapshot now = SnapshotOf(Work.Root(), PermissionView::ReadOnly);
        return !fs::exists(Work.Path("corvane-lock")) &&
               std::none_of(now.begin(), now.end(),
                            [](const auto& item) { return item.first.ends_with(".part"); });
    };
    EXPECT_TRUE(WaitFor(closedEverything));
    const FolderSnapshot atKill = SnapshotOf(Work.Root(), PermissionView::ReadOnly);
    EXPECT_NE(atKill, before);
    for (const auto& [name, what] : atKill) {
        EXPECT_FALSE(name.ends_with(".part")) << name;
    }
    const std::string down = "http://127.0.0.1:" + std::to_string(FreeLoopbackPort()) + "/u/l";
    EXPECT_EQ(RunCorvane({down}, Work).ExitStatus, 0);
    EXPECT_EQ(SnapshotOf(Work.Root(), PermissionView::ReadOnly), before);
}

// A first entry that names an environment variable is a folder of that name here; the shell
// is handed the full path, so the program written there is the one that starts.
TEST_F(WindowsRunTest, TheFirstEntryIsOpenedByItsFullPathOnly) {
    const std::map<std::string, std::string> files = {{"/upd/list.txt", "%WINDIR%/marker.exe"},
                                                      {"/upd/%WINDIR%/marker.exe", Marker()}};
    ScriptServer server([&](const RecordedRequest& request) { return UpdateFrom(request, files); });
    EXPECT_EQ(RunCorvane({server.Url("/upd/list.txt")}, Work).ExitStatus, 0);
    EXPECT_EQ(FileContent(Work.Path("%WINDIR%/marker.exe")), Marker());
    EXPECT_TRUE(WaitFor([&] { return fs::exists(Work.Path("opened.txt")); }));
}

// corvane.exe with the publisher's key beside it, with CNG: a signed release installs, and the
// same release with its second file changed leaves every file as it was.
TEST_F(WindowsRunTest, SignedReleasesWithTheSystemsCryptography) {
    TempFolder release;
    TempFolder programFolder;
    std::map<std::string, std::string> files =
        SignedUpdate(release.Root(), {{"list.txt", "app.dll lib/net.dll notes.txt\r\n"},
                                      {"app.dll", "new app"},
                                      {"lib/net.dll", "new net"},
                                      {"notes.txt", "new notes"}});
    const std::string exe = ProgramWithKey(programFolder.Root(), Setting("CORVANE_EXE"));
    {
        TempFolder work;
        std::ofstream(work.Path("app.dll")) << "old app";
        ScriptServer server(
            [&](const RecordedRequest& request) { return UpdateFrom(request, files); });
        EXPECT_EQ(RunExe(exe, {server.Url("/upd/list.txt")}, work).ExitStatus, 0);
        EXPECT_EQ(FileContent(work.Path("lib/net.dll")), "new net");
        const std::string log = LogFileIn(work);
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(ReadRtfLines(log)[7], "The update is signed by the publisher.");
        // The release is recorded, and an older one served again is refused.
        const std::string recorded = FileContent(work.Path("corvane-release"));
        EXPECT_EQ(files.at("/upd/SHA256SUMS").substr(18, 21), recorded);
        std::ofstream(work.Path("corvane-release")) << "2099-01-01T00:00:00Z\n";
        fs::remove(log);
        const FolderSnapshot installed = SnapshotOf(work.Root(), PermissionView::ReadOnly);
        EXPECT_EQ(RunExe(exe, {server.Url("/upd/list.txt")}, work).ExitStatus, 0);
        EXPECT_EQ(RequestLines(server).back(), "GET /upd/SHA256SUMS.sig");
        EXPECT_EQ(SnapshotOf(work.Root(), PermissionView::ReadOnly), installed);
    }
    files["/upd/lib/net.dll"] = "evil net";
    TempFolder work;
    std::ofstream(work.Path("app.dll")) << "old app";
    const FolderSnapshot before = SnapshotOf(work.Root(), PermissionView::ReadOnly);
    ScriptServer server([&](const RecordedRequest& request) { return UpdateFrom(request, files); });
    EXPECT_EQ(RunExe(exe, {server.Url("/upd/list.txt")}, work).ExitStatus, 0);
    EXPECT_EQ(RequestLines(server).back(), "GET /upd/lib/net.dll");
    EXPECT_EQ(SnapshotOf(work.Root(), PermissionView::ReadOnly), before);
}

// What corvane.exe tells the application: the outcome file of an updated and of a failed run,
// and the exit status when asked for.
TEST_F(WindowsRunTest, TheOutcomeOfAnUpdatedAndAFailedRun) {
    TempFolder release;
    TempFolder programFolder;
    TempFolder work;
    std::map<std::string, std::string> files =
        SignedUpdate(release.Root(), {{"list.txt", "app.dll\r\n"}, {"app.dll", "new app"}});
    const std::string exe = ProgramWithKey(programFolder.Root(), Setting("CORVANE_EXE"));
    ScriptServer server([&](const RecordedRequest& request) { return UpdateFrom(request, files); });
    std::map<std::string, std::string> environment = WineEnvironment();
    environment["CORVANE_EXIT_STATUS"] = "1";
    const auto run = [&](int status) {
        EXPECT_EQ(RunProgram("/usr/bin/wine", {exe, server.Url("/upd/list.txt")},
                             work.Root().string(), environment, 180s)
                      .ExitStatus,
                  status);
        return nlohmann::json::parse(FileContent(work.Path("corvane-outcome.json")));
    };

    nlohmann::json outcome = run(0);
    EXPECT_EQ(outcome["result"], "updated");
    EXPECT_EQ(outcome["step"], nullptr);
    EXPECT_EQ(outcome["release_after"], FileContent(work.Path("corvane-release")).substr(0, 20));
    ASSERT_EQ(outcome["files"].size(), 1u);
    EXPECT_EQ(outcome["files"][0]["name"], "app.dll");
    EXPECT_EQ(outcome["files"][0]["way"], "whole");
    EXPECT_EQ(outcome["files"][0]["size"], 7);
    EXPECT_GT(outcome["files"][0]["bytes"].get<int>(), 7);
    EXPECT_EQ(outcome["url"], server.Url("/upd/list.txt"));

    files.erase("/upd/list.txt");
    outcome = run(1);
    EXPECT_EQ(outcome["result"], "failed");
    EXPECT_EQ(outcome["step"], "list");
    EXPECT_EQ(outcome["error"], "http");
    EXPECT_EQ(outcome["http_status"], 404);
    EXPECT_EQ(outcome["detail"], "Not Found");
    EXPECT_EQ(outcome["release_before"], outcome["release_after"]);
}

// A folder in the working directory that links (as a junction or a symbolic link) out of it
// is never written through; one that links inside it is followed.
TEST_F(WindowsRunTest, AFolderLinkLeadingOutIsNeverWrittenThrough) {
    TempFolder outside;
    fs::create_directory(Work.Path("real"));
    fs::create_directory_symlink(outside.Root(), Work.Path("lib"));
    fs::create_directory_symlink(Work.Path("real"), Work.Path("inner"));
    const std::map<std::string, std::string> files = {
        {"/upd/list.txt", "lib/j.txt inner/k.txt a.txt"},
        {"/upd/lib/j.txt", "J"},
        {"/upd/inner/k.txt", "K"},
        {"/upd/a.txt", "A"}};
    ScriptServer server([&](const RecordedRequest& request) { return UpdateFrom(request, files); });
    EXPECT_EQ(RunCorvane({server.Url("/upd/list.txt")}, Work).ExitStatus, 0);
    EXPECT_TRUE(fs::is_empty(outside.Root()));
    EXPECT_EQ(FileContent(Work.Path("real/k.txt")), "K");
    EXPECT_EQ(FileContent(Work.Path("a.txt")), "A");
    const std::string log = LogFileIn(Work);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(ReadRtfLines(log)[10], "> lib/j.txt was written as -1 bytes.");
}

// Wine shows a Unix link as the file it leads to, and moves or deletes that file through it:
// a link at an entry's name is left alone (-1), never its target; a first-level folder named
// with '\\' is made only where it lies inside the working directory.
TEST_F(WindowsRunTest, LinksAtAnEntrysNameAreNeverFollowed) {
    TempFolder outside;
    std::ofstream(outside.Path("target.dll")) << "outside";
    fs::create_directory(outside.Path("folder"));
    fs::create_symlink(outside.Path("target.dll"), Work.Path("app.dll"));
    std::ofstream(Work.Path("real.dll")) << "real";
    fs::create_symlink(Work.Path("real.dll"), Work.Path("inner.dll"));
    fs::create_directory_symlink(outside.Path("folder"), Work.Path("lib"));
    fs::create_directory(Work.Path("data"));
    const std::map<std::string, std::string> files = {
        {"/upd/list.txt", "app.dll inner.dll lib\\newdir/x.dll data\\newdir/y.dll last.txt"},
        {"/upd/app.dll", "new app"},
        {"/upd/inner.dll", "new inner"},
        {"/upd/lib/newdir/x.dll", "X"}, // '\\' goes out as '/' in a URL
        {"/upd/data/newdir/y.dll", "Y"},
        {"/upd/last.txt", "last"}};
    ScriptServer server([&](const RecordedRequest& request) { return UpdateFrom(request, files); });
    EXPECT_EQ(RunCorvane({server.Url("/upd/list.txt")}, Work).ExitStatus, 0);
    EXPECT_EQ(FileContent(outside.Path("target.dll")), "outside");
    EXPECT_TRUE(fs::is_empty(outside.Path("folder")));
    EXPECT_TRUE(fs::is_symlink(Work.Path("app.dll")));
    EXPECT_EQ(FileContent(Work.Path("real.dll")), "real");
    EXPECT_EQ(FileContent(Work.Path("data/newdir/y.dll")), "Y");
    EXPECT_EQ(FileContent(Work.Path("last.txt")), "last");
    const std::string log = LogFileIn(Work);
    ASSERT_FALSE(log.empty());
    const std::vector<std::string> lines = ReadRtfLines(log);
    for (const char* refused : {"app.dll", "inner.dll", "lib\\newdir/x.dll"}) {
        const std::string line = std::string("> ") + refused + " was written as -1 bytes.";
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
    }
}

// A temporary file whose folder is swapped for a link while its body arrives is discarded all
// the same (Wine deletes by name, and the name leads elsewhere by then), and nothing is
// deleted through the link.
TEST_F(WindowsRunTest, ATemporaryFileWhoseFolderIsSwappedIsStillDiscarded) {
    TempFolder outside;
    fs::create_directory(Work.Path("lib"));
    ScriptServer server([&](const RecordedRequest& request) {
        if (request.Target() == "/upd/lib/x.dll") {
            ScriptedReply slow;
            slow.Parts = {"HTTP/1.1 200 OK\r\nContent-Length: 8\r\n\r\nfirst", "end"};
            slow.PauseBetweenParts = 4s;
            return slow;
        }
        return UpdateFrom(request,
                          {{"/upd/list.txt", "lib/x.dll last.txt"}, {"/upd/last.txt", "last"}});
    });
    std::thread swapper([&] {
        for (int i = 0; i < 600; ++i) {
            const auto requests = server.Requests();
            if (!requests.empty() && requests.back().Target() == "/upd/lib/x.dll") {
                // Swapped once the first part of the body is in its temporary file.
                (void)WaitFor([&] {
                    std::error_code error;
                    for (const auto& entry : fs::directory_iterator(Work.Path("lib"), error)) {
                        if (entry.path().extension() == ".part" &&
                            fs::file_size(entry.path(), error) >= 5) {
                            return true;
                        }
                    }
                    return false;
                });
                fs::rename(Work.Path("lib"), Work.Path("lib.old"));
                fs::create_directory_symlink(outside.Root(), Work.Path("lib"));
                return;
            }
            std::this_thread::sleep_for(100ms);
        }
    });
    EXPECT_EQ(RunCorvane({server.Url("/upd/list.txt")}, Work).ExitStatus, 0);
    swapper.join();
    ASSERT_TRUE(fs::is_symlink(Work.Path("lib")));
    EXPECT_TRUE(fs::is_empty(outside.Root()));
    EXPECT_TRUE(fs::is_empty(Work.Path("lib.old")));
    EXPECT_EQ(FileContent(Work.Path("last.txt")), "last");
}

// The path Wine gives a file of this side.
std::string WinePath(const std::string& path) {
    std::string wine = "Z:" + path;
    std::replace(wine.begin(), wine.end(), '/', '\\');
    return wine;
}

// The command lines of the running Windows programs that hold text (Wine shows a program's
// own command line as its process's), with each one's working directory; by process id.
std::map<int, std::pair<std::string, std::string>> WineProcessesWith(const std::string& text) {
    std::map<int, std::pair<std::string, std::string>> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::string line;
        try {
            line = FileContent((entry.path() / "cmdline").string());
        } catch (const std::exception&) {
            continue; // it ended while being read (libstdc++ throws on that read error)
        }
        std::replace(line.begin(), line.end(), '\0', ' ');
        std::error_code error;
        const fs::path folder = fs::read_symlink(entry.path() / "cwd", error);
        if (line.find(text) != std::string::npos && line.find("runuser") == std::string::npos) {
            found[std::stoi(name)] = {line, error ? "" : folder.string()};
        }
    }
    return found;
}

// A user who may not write the working directory (nobody, in a folder of root's): the run asks
// for administrator rights by starting itself again through "runas" once, with its URL, the
// marker and the folder; that copy does the whole run and never asks again.
TEST_F(WindowsRunTest, AFolderTheUserCannotWriteIsHandedToOneElevatedCopy) {
    const std::string prefix = "/tmp/corvane-wine-nobody";
    const std::vector<std::string> asNobody = {"-u",
                                               "nobody",
                                               "--",
                                               "env",
                                               "HOME=" + prefix,
                                               "WINEPREFIX=" + prefix + "/prefix",
                                               "WINEARCH=win64",
                                               "WINEDEBUG=-all",
                                               "WINEDLLOVERRIDES=mscoree,mshtml=",
                                               "LC_ALL=en_US.UTF-8",
                                               "xvfb-run",
                                               "-a",
                                               "/usr/bin/wine"};
    if (!fs::exists(prefix + "/prefix/system.reg")) {
        fs::create_directories(prefix);
        ASSERT_EQ(RunProgram("/bin/chown", {"nobody:nogroup", prefix}, "/tmp", {}, 10s).ExitStatus,
                  0);
        std::vector<std::string> boot = asNobody;
        boot.insert(boot.end(), {"wineboot", "--init"});
        RunProgram("/usr/sbin/runuser", boot, "/tmp", {}, 180s);
    }
    TempFolder program;
    fs::copy_file(Setting("CORVANE_EXE"), program.Path("corvane.exe"));
    for (const fs::path& folder : {program.Root(), Work.Root()}) {
        fs::permissions(folder, fs::perms(0755));
    }
    fs::permissions(program.Path("corvane.exe"), fs::perms(0755));
    ScriptServer server([](const RecordedRequest& request) {
        return UpdateFrom(request, {{"/upd/list.txt", "a.txt"}, {"/upd/a.txt", "new a"}});
    });
    std::vector<std::string> run = asNobody;
    run.insert(run.end(), {program.Path("corvane.exe"), server.Url("/upd/list.txt")});
    std::map<int, std::pair<std::string, std::string>> copies;
    const ProgramRun first =
        RunProgramKilledWhen("/usr/sbin/runuser", run, Work.Root().string(), {}, 120s, [&] {
            for (const auto& copy : WineProcessesWith("--corvane-elevated-in")) {
                copies.insert(copy);
            }
            return false;
        });
    EXPECT_EQ(first.ExitStatus, 0);
    // The copy outlives the first run; it ends once its log file could not be written.
    for (int i = 0; i < 1200 && !WineProcessesWith("--corvane-elevated-in").empty(); ++i) {
        for (const auto& copy : WineProcessesWith("--corvane-elevated-in")) {
            copies.insert(copy);
        }
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_EQ(copies.size(), 1u);
    const auto& [line, folder] = copies.begin()->second;
    EXPECT_NE(line.find("corvane.exe " + server.Url("/upd/list.txt") + " --corvane-elevated-in " +
                        WinePath(Work.Root().string())),
              std::string::npos)
        << line;
    EXPECT_EQ(folder, Work.Root().string());
    EXPECT_EQ(RequestLines(server),
              (std::vector<std::string>{"TRACE /upd", "GET /upd/list.txt", "GET /upd/a.txt"}));
    EXPECT_TRUE(SnapshotOf(Work.Root()).empty());
}

// The screen's scale as Wine's LogPixels gives it, for the tests in one scope; 96 again after.
class ScreenDpi {
public:
    explicit ScreenDpi(int dpi) { Ok = Set(dpi); }
    ~ScreenDpi() { EXPECT_TRUE(Set(96)); }
    ScreenDpi(const ScreenDpi&) = delete;
    ScreenDpi& operator=(const ScreenDpi&) = delete;
    bool Ok = false;

private:
    static bool Set(int dpi) {
        const std::vector<std::string> command = {
            "/usr/bin/wine",
            "reg",
            "add",
            "HKLM\\System\\CurrentControlSet\\Hardware Profiles\\Current\\Software\\Fonts",
            "/v",
            "LogPixels",
            "/t",
            "REG_DWORD",
            "/d",
            std::to_string(dpi),
            "/f"};
        return RunProgram(command[0], {command.begin() + 1, command.end()}, "/tmp",
                          WineEnvironment(), 60s)
                   .ExitStatus == 0;
    }
};

// The window at 150 % and 200 %: every position, size and font scaled (the window's own tests,
// run again at that DPI), the captions still fitting; a picture of each is kept.
TEST_F(WindowsRunTest, TheWindowScalesWithTheScreen) {
    const std::string tests =
        (fs::path(Setting("WINDOWS_HELPERS")) / "windows_window_tests.exe").string();
    for (const int dpi : {144, 192}) {
        SCOPED_TRACE(dpi);
        const ScreenDpi screen(dpi);
        ASSERT_TRUE(screen.Ok);
        std::map<std::string, std::string> environment = WineEnvironment();
        environment["CORVANE_TEST_DPI"] = std::to_string(dpi);
        environment["CORVANE_TEST_PICTURE"] =
            WinePath(Work.Path("window-" + std::to_string(dpi) + ".bmp"));
        const ProgramRun run =
            RunProgram("/usr/bin/wine",
                       {tests, "--gtest_filter=Win32MainWindow.GeometryToThePixel:Win32MainWindow."
                               "CaptionsFitTheirBoxes"},
                       Work.Root().string(), environment, 120s);
        EXPECT_EQ(run.ExitStatus, 0);
        EXPECT_TRUE(fs::exists(Work.Path("window-" + std::to_string(dpi) + ".bmp")));
    }
}

// scripts/sign-exe.sh with a throwaway test authority made here: the signature verifies
// against it, a changed byte breaks it, and the signed program still runs a whole update.
TEST_F(WindowsRunTest, ASignedExeVerifiesAndStillRuns) {
    TempFolder keys;
    const std::string makeAuthority = R"(set -e
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key \
    -out ca.pem -days 2 -subj "/CN=Corvane Test Authority" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign"
openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout signer.key \
    -out signer.csr -subj "/CN=Corvane Test Publisher"
printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' >ext
openssl x509 -req -in signer.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out signer.pem \
    -days 2 -extfile ext)";
    ASSERT_EQ(
        RunProgram("/bin/bash", {"-c", makeAuthority}, keys.Root().string(), {}, 60s).ExitStatus,
        0);
    const std::string exe = Work.Path("corvane.exe");
    fs::copy_file(Setting("CORVANE_EXE"), exe);
    const std::string script = std::string(CORVANE_SOURCE_DIR) + "/scripts/sign-exe.sh";
    ASSERT_EQ(RunProgram("/bin/bash", {script, keys.Path("signer.pem"), keys.Path("signer.key")},
                         keys.Root().string(), {{"CORVANE_EXE", exe}}, 60s)
                  .ExitStatus,
              0);
    const auto verifies = [&](const std::string& file) {
        return RunProgram("/usr/bin/osslsigncode",
                          {"verify", "-CAfile", keys.Path("ca.pem"), "-in", file},
                          keys.Root().string(), {}, 60s)
                   .ExitStatus == 0;
    };
    EXPECT_TRUE(verifies(exe));
    EXPECT_FALSE(verifies(Setting("CORVANE_EXE")));
    std::string changed = FileContent(exe);
    changed[changed.size() / 3] = static_cast<char>(changed[changed.size() / 3] ^ 1);
    std::ofstream(keys.Path("changed.exe"), std::ios::binary) << changed;
    EXPECT_FALSE(verifies(keys.Path("changed.exe")));

    const std::map<std::string, std::string> files = {{"/upd/list.txt", "app.dll"},
                                                      {"/upd/app.dll", "new app"}};
    ScriptServer server([&](const RecordedRequest& request) { return UpdateFrom(request, files); });
    EXPECT_EQ(RunExe(WinePath(exe), {server.Url("/upd/list.txt")}, Work).ExitStatus, 0);
    EXPECT_EQ(FileContent(Work.Path("app.dll")), "new app");
    EXPECT_FALSE(LogFileIn(Work).empty());
}

// holder.exe running under Wine until the test ends: it holds a file open without sharing it
// when one is given. Started means it runs (and holds the file).
class RunningHolder {
public:
    RunningHolder(const std::string& program, const std::string& held = "")
        : Process([&] {
              std::vector<std::string> command = {"/usr/bin/wine", program,
                                                  WinePath(Markers.Path("running"))};
              if (!held.empty()) {
                  command.push_back(WinePath(held));
              }
              return command;
          }()) {}
    [[nodiscard]] bool Started() const {
        for (int i = 0; i < 400 && !fs::exists(Markers.Path("running")); ++i) {
            std::this_thread::sleep_for(50ms);
        }
        return fs::exists(Markers.Path("running"));
    }

private:
    TempFolder Markers;
    BackgroundProcess Process;
};

std::string Holder() {
    return (fs::path(Setting("WINDOWS_HELPERS")) / "holder.exe").string();
}

// A file another program holds open without sharing cannot be replaced: the run fails like a
// failed download, what it had installed is put back, and there is no log.
TEST_F(WindowsRunTest, AFileHeldByAnotherProgramFailsTheRunAndPutsTheFolderBack) {
    fs::create_directory(Work.Path("data"));
    std::ofstream(Work.Path("app.dll")) << "old app";
    std::ofstream(Work.Path("data/x.txt")) << "old x";
    const RunningHolder holder(Holder(), Work.Path("data/x.txt"));
    ASSERT_TRUE(holder.Started());
    const FolderSnapshot before = SnapshotOf(Work.Root(), PermissionView::ReadOnly);
    const std::map<std::string, std::string> files = {
        {"/upd/list.txt", "app.dll new.txt data/x.txt z.txt"},
        {"/upd/app.dll", "new app"},
        {"/upd/new.txt", "new"},
        {"/upd/data/x.txt", "new x"},
        {"/upd/z.txt", "z"}};
    ScriptServer server([&](const RecordedRequest& request) { return UpdateFrom(request, files); });
    EXPECT_EQ(RunCorvane({server.Url("/upd/list.txt")}, Work).ExitStatus, 0);
    EXPECT_EQ(RequestLines(server).back(), "GET /upd/data/x.txt");
    EXPECT_EQ(SnapshotOf(Work.Root(), PermissionView::ReadOnly), before);
}

// A program that keeps running (its entry has a folder, so it is not stopped) and corvane.exe
// itself are renamed aside into corvane-undo, where they wait until they can be removed. The
// next run, with the program still running, updates as any run does, and is the new
// corvane.exe; once the program has ended, the next start removes what waited.
TEST_F(WindowsRunTest, ARunningProgramAndCorvaneItselfAreReplacedAndLaterRunsGoOn) {
    fs::copy_file(Setting("CORVANE_EXE"), Work.Path("corvane.exe"));
    fs::create_directory(Work.Path("bin"));
    fs::copy_file(Holder(), Work.Path("bin/app.exe"));
    // Bytes after a PE file's last section change nothing about how it runs.
    const std::string newCorvane = FileContent(Setting("CORVANE_EXE")) + "new build";
    std::string list = "data.txt bin/app.exe corvane.exe";
    std::string data = "first";
    ScriptServer server([&](const RecordedRequest& request) {
        return UpdateFrom(request, {{"/upd/list.txt", list},
                                    {"/upd/data.txt", data},
                                    {"/upd/bin/app.exe", "new app"},
                                    {"/upd/corvane.exe", newCorvane}});
    });
    const auto runHere = [&](const std::string& url) {
        return RunExe(WinePath(Work.Path("corvane.exe")), {url}, Work).ExitStatus;
    };
    const auto undoNames = [&] {
        std::set<std::string> names;
        if (fs::is_directory(Work.Path("corvane-undo"))) {
            for (const auto& entry : fs::directory_iterator(Work.Path("corvane-undo"))) {
                names.insert(entry.path().filename().string());
            }
        }
        return names;
    };
    {
        const RunningHolder app(Work.Path("bin/app.exe"));
        ASSERT_TRUE(app.Started());
        EXPECT_EQ(runHere(server.Url("/upd/list.txt")), 0);
        EXPECT_EQ(FileContent(Work.Path("corvane.exe")), newCorvane);
        EXPECT_EQ(FileContent(Work.Path("bin/app.exe")), "new app");
        ASSERT_FALSE(LogFileIn(Work).empty());
        fs::remove(LogFileIn(Work));
        EXPECT_FALSE(undoNames().empty());
        EXPECT_EQ(undoNames().count("record"), 0u);

        list = "data.txt";
        data = "second";
        EXPECT_EQ(runHere(server.Url("/upd/list.txt")), 0);
        EXPECT_EQ(FileContent(Work.Path("data.txt")), "second");
        EXPECT_FALSE(LogFileIn(Work).empty());
        // Only the old app.exe, which still runs, is left to wait.
        EXPECT_EQ(undoNames().size(), 1u);
    }
    // What the program held is free once it runs no more.
    EXPECT_TRUE(WaitFor([] { return !AProcessRuns("app.exe"); }));
    const std::string down = "http://127.0.0.1:" + std::to_string(FreeLoopbackPort()) + "/u/l";
    EXPECT_EQ(runHere(down), 0);
    EXPECT_FALSE(fs::exists(Work.Path("corvane-undo")));
}

// A second run started in a folder while the first is at work there ends before its first
// request and touches nothing, not even the first run's backups.
TEST_F(WindowsRunTest, OneRunPerFolder) {
    std::ofstream(Work.Path("app.exe")) << "old app";
    ScriptServer server([&](const RecordedRequest& request) {
        if (request.Target() == "/upd/stall.bin") {
            return StallingReply();
        }
        return UpdateFrom(request,
                          {{"/upd/list.txt", "app.exe stall.bin"}, {"/upd/app.exe", "new app"}});
    });
    ScriptServer second([&](const RecordedRequest& request) {
        return UpdateFrom(request, {{"/upd/list.txt", "app.exe"}, {"/upd/app.exe", "second"}});
    });
    std::optional<ProgramRun> secondRun;
    FolderSnapshot duringFirst;
    FolderSnapshot afterSecond;
    int polls = 0;
    std::vector<std::string> all = {Setting("CORVANE_EXE"), server.Url("/upd/list.txt")};
    const ProgramRun first = RunProgramKilledWhen(
        "/usr/bin/wine", all, Work.Root().string(), WineEnvironment(), 180s, [&] {
            const auto requests = server.Requests();
            if (requests.empty() || requests.back().Target() != "/upd/stall.bin" || ++polls < 50) {
                return false;
            }
            duringFirst = SnapshotOf(Work.Root(), PermissionView::ReadOnly);
            secondRun = RunCorvane({second.Url("/upd/list.txt")}, Work);
            afterSecond = SnapshotOf(Work.Root(), PermissionView::ReadOnly);
            return true;
        });
    ASSERT_EQ(first.ExitStatus, -2);
    ASSERT_TRUE(secondRun);
    EXPECT_EQ(secondRun->ExitStatus, 0);
    EXPECT_TRUE(second.Requests().empty());
    EXPECT_EQ(afterSecond, duringFirst);
    EXPECT_EQ(FileContent(Work.Path("app.exe")), "new app");
}

// corvane.exe in the application's folder, the usual layout, and no key: the list may not
// install one, in whatever case or spelling it names the key file.
TEST_F(WindowsRunTest, AnUnsignedRunNeverWritesThePublishersKeyNorTheReleaseRecord) {
    fs::copy_file(Setting("CORVANE_EXE"), Work.Path("corvane.exe"));
    const std::string record = "2026-06-01T00:00:00Z\n";
    std::ofstream(Work.Path("corvane-release"), std::ios::binary) << record;
    const std::string attackers = "-----BEGIN PUBLIC KEY-----\nthe attacker's\n";
    const std::string never = "1999-01-01T00:00:00Z\n";
    const std::map<std::string, std::string> files = {
        {"/upd/list.txt", "app.dll CORVANE.PUB .\\corvane.pub ./Corvane.pub CORVANE-RELEASE "
                          ".\\corvane-release Corvane.Pub/x"},
        {"/upd/app.dll", "new app"},
        {"/upd/CORVANE.PUB", attackers},
        {"/upd/./corvane.pub", attackers}, // '\\' goes out as '/' in a URL
        {"/upd/./Corvane.pub", attackers},
        {"/upd/CORVANE-RELEASE", never},
        {"/upd/./corvane-release", never},
        {"/upd/Corvane.Pub/x", "a folder at the key's name"}};
    ScriptServer server([&](const RecordedRequest& request) { return UpdateFrom(request, files); });
    EXPECT_EQ(
        RunExe(WinePath(Work.Path("corvane.exe")), {server.Url("/upd/list.txt")}, Work).ExitStatus,
        0);
    EXPECT_EQ(FileContent(Work.Path("app.dll")), "new app");
    EXPECT_EQ(FileContent(Work.Path("corvane-release")), record);
    // Neither as a file nor as a folder, in any case.
    for (const auto& entry : fs::directory_iterator(Work.Root())) {
        std::string name = entry.path().filename().string();
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        EXPECT_NE(name, "corvane.pub");
        EXPECT_TRUE(name != "corvane-release" || entry.path().filename() == "corvane-release");
    }
    EXPECT_FALSE(LogFileIn(Work).empty());
}

// Static servers as they come: nginx refuses TRACE and python's server does not know it, so
// the check asks for the list's head; a name with a blank goes out as %20. Unsigned and signed.
TEST_F(WindowsRunTest, StaticServersDeliverANameWithABlank) {
    TempFolder programFolder;
    const std::string signedExe = ProgramWithKey(programFolder.Root(), Setting("CORVANE_EXE"));
    for (const WebServerKind kind : {WebServerKind::Nginx, WebServerKind::Python}) {
        SCOPED_TRACE(kind == WebServerKind::Nginx ? "nginx" : "python");
        TempFolder server;
        // The first entry is opened: a real program, so that no error box can hold the run.
        WriteSampleUpdate(server.Root(), true, Marker());
        const WebServer web(kind, server.Root());
        ASSERT_TRUE(web.Listening()) << web.ErrorLog();
        for (const bool signedRun : {false, true}) {
            SCOPED_TRACE(signedRun ? "signed" : "unsigned");
            TempFolder work;
            const ProgramRun run = RunExe(signedRun ? signedExe : Setting("CORVANE_EXE"),
                                          {web.Url("/upd/list.txt")}, work);
            EXPECT_EQ(run.ExitStatus, 0);
            EXPECT_EQ(FileContent(work.Path("setup.exe")), Marker());
            EXPECT_EQ(FileContent(work.Path("data/read me.txt")), "read me\n");
            EXPECT_EQ(FileContent(work.Path("last.txt")), "last\n");
            const std::string log = LogFileIn(work);
            ASSERT_FALSE(log.empty());
            const auto lines = ReadRtfLines(log);
            EXPECT_NE(
                std::find(lines.begin(), lines.end(), "> data/read me.txt was written as 8 bytes."),
                lines.end());
        }
        if (kind == WebServerKind::Nginx) {
            const auto lines = web.RequestLines(6); // the unsigned run's come first
            ASSERT_GE(lines.size(), 6u);
            // nginx may log the refused TRACE after the HEAD that followed it.
            EXPECT_EQ(
                std::set<std::string>(lines.begin(), lines.begin() + 2),
                (std::set<std::string>{"TRACE /upd HTTP/1.1", "HEAD /upd/list.txt HTTP/1.1"}));
            EXPECT_EQ(lines[4], "GET /upd/data/read%20me.txt HTTP/1.1");
        }
    }
}

// A signed release with block maps: the exe holding the older file fetches only the changed
// blocks from nginx and lighttpd, with MD4 from CNG, and the whole file from a server that
// ignores ranges.
TEST_F(WindowsRunTest, AChangedFileIsPatchedFromTheInstalledOne) {
    TempFolder programFolder;
    const std::string signedExe = ProgramWithKey(programFolder.Root(), Setting("CORVANE_EXE"));
    const ChangedFile pair = MakeChangedFile(8 * 1024 * 1024);
    const std::pair<const char*, WebServerKind> servers[] = {
        {"nginx", WebServerKind::Nginx},
        {"lighttpd", WebServerKind::Lighttpd},
        {"python", WebServerKind::Python},
        {"varnish", WebServerKind::Varnish},
    };
    for (const auto& [name, kind] : servers) {
        SCOPED_TRACE(name);
        TempFolder server;
        TempFolder work;
        WriteSignedRelease(server.Root(), {{"list.txt", "big.bin\r\n"}, {"big.bin", pair.New}},
                           true);
        std::ofstream(work.Path("big.bin"), std::ios::binary) << pair.Old;
        {
            const WebServer web(kind, server.Root()); // stopped, with its log written, below
            ASSERT_TRUE(web.Listening()) << web.ErrorLog();
            EXPECT_EQ(RunExe(signedExe, {web.Url("/upd/list.txt")}, work).ExitStatus, 0);
        }
        EXPECT_TRUE(FileContent(work.Path("big.bin")) == pair.New);
        if (!LogsRequestLines(kind)) {
            continue;
        }
        std::uint64_t fetched = 0;
        for (const LoggedRequest& request : LoggedRequests(kind, server.Root())) {
            if (request.Line == "GET /upd/big.bin HTTP/1.1") {
                EXPECT_EQ(request.Status, 206);
                EXPECT_TRUE(request.Range.starts_with("bytes=")) << request.Range;
                fetched += request.BodyBytes;
            }
        }
        EXPECT_GE(fetched, 20u * 1024);
        EXPECT_LT(fetched, 80u * 1024);
    }
}

// corvane.exe keeps what came of a file its server stopped sending, and the next run goes on
// from there with one ranged request.
TEST_F(WindowsRunTest, AFileCutOffGoesOnInTheNextRun) {
    TempFolder release;
    TempFolder programFolder;
    const std::string big = MakeChangedFile(2 * 1024 * 1024).New;
    const auto files =
        SignedUpdate(release.Root(), {{"list.txt", "big.bin\r\n"}, {"big.bin", big}});
    const std::string exe = ProgramWithKey(programFolder.Root(), Setting("CORVANE_EXE"));
    constexpr std::size_t Cut = 1024 * 1024;
    {
        ScriptServer cutting([&](const RecordedRequest& request) {
            return request.Target() == "/upd/big.bin" ? CutReply(big, Cut)
                                                      : UpdateFrom(request, files);
        });
        (void)RunExe(exe, {cutting.Url("/upd/list.txt")}, Work);
    }
    const auto [name, kept] = KeptPartial(Work.Root());
    EXPECT_EQ(name.size(), 64u);
    EXPECT_TRUE(kept == big.substr(0, Cut));

    ScriptServer serving(
        [&](const RecordedRequest& request) { return UpdateWithRangesFrom(request, files); });
    EXPECT_EQ(RunExe(exe, {serving.Url("/upd/list.txt")}, Work).ExitStatus, 0);
    EXPECT_TRUE(FileContent(Work.Path("big.bin")) == big);
    std::vector<std::string> bigRequests;
    for (const RecordedRequest& request : serving.Requests()) {
        if (request.Target() == "/upd/big.bin") {
            bigRequests.push_back(request.Raw);
        }
    }
    ASSERT_EQ(bigRequests.size(), 1u);
    EXPECT_NE(bigRequests[0].find("\r\nRange: bytes=1048576-\r\n"), std::string::npos);
    EXPECT_FALSE(fs::exists(Work.Path("corvane-partial")));
}

// corvane.exe against nginx with every way published (a patch from the release installed,
// block maps, compressed files): the patch when the old release is installed, the compressed
// file for a first install or where the map alone costs more; the new file every way.
TEST_F(WindowsRunTest, PatchesAndCompressedFilesFromNginx) {
    TempFolder programFolder;
    const std::string signedExe = ProgramWithKey(programFolder.Root(), Setting("CORVANE_EXE"));
    const ChangedFile pair = MakeChangedFile(2 * 1024 * 1024);
    std::string text;
    for (int i = 0; text.size() < 300000; ++i) {
        text += "line " + std::to_string(i) + " of the notes\r\n";
    }
    TempFolder server;
    TempFolder old;
    std::ofstream(old.Path("big.bin"), std::ios::binary) << pair.Old;
    WriteSignedRelease(server.Root(),
                       {{"list.txt", "notes.txt big.bin app.bin\r\n"},
                        {"notes.txt", text},
                        {"big.bin", pair.New},
                        {"app.bin", std::string(2 << 20, 'z')}},
                       {"--zsync", "--compress", "--from", old.Root().string()});
    std::ofstream(Work.Path("big.bin"), std::ios::binary) << pair.Old;
    // No patch from this one, and a block map that alone costs more than app.bin.zst.
    std::ofstream(Work.Path("app.bin"), std::ios::binary) << std::string(1 << 20, 'y');
    {
        const WebServer web(WebServerKind::Nginx, server.Root());
        ASSERT_TRUE(web.Listening()) << web.ErrorLog();
        EXPECT_EQ(RunExe(signedExe, {web.Url("/upd/list.txt")}, Work).ExitStatus, 0);
    }
    EXPECT_TRUE(FileContent(Work.Path("big.bin")) == pair.New);
    EXPECT_TRUE(FileContent(Work.Path("notes.txt")) == text);
    EXPECT_TRUE(FileContent(Work.Path("app.bin")) == std::string(2 << 20, 'z'));
    std::vector<std::string> fetched;
    for (const LoggedRequest& request : LoggedRequests(WebServerKind::Nginx, server.Root())) {
        if (request.Line.find("/upd/big.bin") != std::string::npos ||
            request.Line.find("/upd/notes.txt") != std::string::npos ||
            request.Line.find("/upd/app.bin") != std::string::npos) {
            fetched.push_back(request.Line.substr(4, request.Line.find(' ', 4) - 4));
        }
    }
    ASSERT_EQ(fetched.size(), 3u);
    EXPECT_EQ(fetched[0], "/upd/notes.txt.zst");
    EXPECT_TRUE(fetched[1].starts_with("/upd/big.bin.from-")) << fetched[1];
    EXPECT_EQ(fetched[2], "/upd/app.bin.zst"); // the cheapest way: its map is never asked
}

// squid with a Basic logon, named in http_proxy with its credentials: the update goes through;
// wrong credentials end the run at the check, with nothing written.
TEST_F(WindowsRunTest, SquidWithABasicLogon) {
    const SquidProxy squid;
    ASSERT_TRUE(squid.Listening()) << squid.ErrorLog();
    TempFolder server;
    WriteSampleUpdate(server.Root(), false, Marker());
    const WebServer nginx(WebServerKind::Nginx, server.Root());
    ASSERT_TRUE(nginx.Listening()) << nginx.ErrorLog();
    for (const char* credentials : {"tester:s3cret", "tester:wrong"}) {
        SCOPED_TRACE(credentials);
        const bool right = std::string(credentials) == "tester:s3cret";
        TempFolder work;
        std::map<std::string, std::string> environment = WineEnvironment();
        environment["http_proxy"] = squid.Url(credentials);
        const ProgramRun run =
            RunProgram("/usr/bin/wine", {Setting("CORVANE_EXE"), nginx.Url("/upd/list.txt")},
                       work.Root().string(), environment, 180s);
        EXPECT_EQ(run.ExitStatus, 0);
        if (right) {
            EXPECT_EQ(FileContent(work.Path("data/read me.txt")), "read me\n");
            EXPECT_FALSE(LogFileIn(work).empty());
        } else {
            EXPECT_TRUE(SnapshotOf(work.Root()).empty());
        }
    }
    EXPECT_NE(squid.AccessLog().find(" GET " + nginx.Url("/upd/data/read%20me.txt") + " tester "),
              std::string::npos)
        << squid.AccessLog();
    EXPECT_NE(squid.AccessLog().find("TCP_DENIED/407"), std::string::npos);
}

TEST_F(WindowsRunTest, NoArgumentEndsAtOnce) {
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{}, std::vector<std::string>{"\"\""}}) {
        const ProgramRun run = RunCorvane(arguments, Work);
        EXPECT_EQ(run.ExitStatus, 0);
    }
    EXPECT_TRUE(SnapshotOf(Work.Root()).empty());
}

TEST_F(WindowsRunTest, HttpsWithTheCertificateChecked) {
    const TrustedTestAuthority trusted(Work);
    ASSERT_TRUE(trusted.Added());
    const auto serve = [](const RecordedRequest& request) {
        return UpdateFrom(request, {{"/upd/list.txt", "app.dll"}, {"/upd/app.dll", "secure"}});
    };
    {
        ScriptServer server(serve, {TestAuthority().GoodCertificate, TestAuthority().GoodKey});
        EXPECT_EQ(RunCorvane({HttpsListUrl(server)}, Work).ExitStatus, 0);
        EXPECT_EQ(FileContent(Work.Path("app.dll")), "secure");
        EXPECT_EQ(server.Requests().size(), 3u);
    }
    // Wine has no text for the certificate codes: the outcome names each.
    const std::map<std::string, std::pair<std::int64_t, std::string>> codes = {
        {"expired", {0x800B0101, "CERT_E_EXPIRED"}},
        {"wrong name", {0x800B010F, "CERT_E_CN_NO_MATCH"}},
        {"unknown authority", {0x800B0109, "CERT_E_UNTRUSTEDROOT"}},
        {"unknown authority, chain sent", {0x800B0109, "CERT_E_UNTRUSTEDROOT"}}};
    for (const BadIdentity& bad : BadIdentities()) {
        SCOPED_TRACE(bad.Why);
        TempFolder work;
        ScriptServer server(serve, {bad.CertificateFile, bad.KeyFile});
        EXPECT_EQ(RunCorvane({HttpsListUrl(server)}, work).ExitStatus, 0);
        EXPECT_TRUE(server.Requests().empty());
        EXPECT_TRUE(SnapshotOf(work.Root()).empty());
        const nlohmann::json outcome =
            nlohmann::json::parse(FileContent(work.Path("corvane-outcome.json")));
        EXPECT_EQ(outcome["error"], "tls");
        EXPECT_EQ(outcome["code"], codes.at(bad.Why).first);
        EXPECT_EQ(outcome["detail"], codes.at(bad.Why).second);
    }
}

// A port on 127.0.0.1 that stays taken and refuses every connection: bound, never listening.
class RefusingPort {
public:
    RefusingPort() : Fd(socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(bind(Fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    }
    ~RefusingPort() { close(Fd); }
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    [[nodiscard]] int Port() const {
        sockaddr_in address{};
        socklen_t size = sizeof address;
        getsockname(Fd, reinterpret_cast<sockaddr*>(&address), &size);
        return ntohs(address.sin_port);
    }

private:
    int Fd;
};

TEST_F(WindowsRunTest, ARevokedCertificateIsRefusedAndAListOutOfReachIsNot) {
    const TrustedTestAuthority trusted(Work);
    ASSERT_TRUE(trusted.Added());
    auto list = std::make_shared<std::string>();
    ScriptServer lists([list](const RecordedRequest& request) {
        return ScriptedReply::Of(request.Target() == "/authority.crl"
                                     ? HttpReply(200, *list, {"Content-Type: application/pkix-crl"})
                                     : HttpReply(404, "not here"));
    });
    const RevocationCase served = MakeRevocationCase(lists.Url("/authority.crl"));
    *list = served.RevocationList;
    // Held, never listening: a port of a server that went would be handed to the next one
    // (the update's own, say), and the list asked of it would stall its handshake.
    const RefusingPort nowhere;
    const RevocationCase unserved =
        MakeRevocationCase("http://127.0.0.1:" + std::to_string(nowhere.Port()) + "/authority.crl");
    ScriptServer silent([](const RecordedRequest&) {
        ScriptedReply reply;
        reply.Silent = true;
        return reply;
    });
    const RevocationCase stalled = MakeRevocationCase(silent.Url("/authority.crl"));
    const struct {
        const char* Why;
        IssuedFiles Identity;
        bool Installs;
    } cases[] = {
        {"revoked by the list", served.Revoked, false},
        {"on a list that does not name it", served.Kept, true},
        {"its list out of reach", unserved.Revoked, true},
        {"its list server silent", stalled.Revoked, true},
    };
    const auto serve = [](const RecordedRequest& request) {
        return UpdateFrom(request, {{"/upd/list.txt", "app.dll"}, {"/upd/app.dll", "secure"}});
    };
    for (const auto& tried : cases) {
        SCOPED_TRACE(tried.Why);
        TempFolder work;
        ScriptServer server(serve, {tried.Identity.CertificateFile, tried.Identity.KeyFile});
        EXPECT_EQ(RunCorvane({HttpsListUrl(server)}, work).ExitStatus, 0);
        if (tried.Installs) {
            EXPECT_EQ(FileContent(work.Path("app.dll")), "secure");
            EXPECT_EQ(server.Requests().size(), 3u);
        } else {
            EXPECT_TRUE(server.Requests().empty());
            EXPECT_TRUE(SnapshotOf(work.Root()).empty());
        }
    }
    // The list was really asked for, so the refusal was its answer.
    bool listAsked = false;
    for (const RecordedRequest& request : lists.Requests()) {
        listAsked = listAsked || request.Target() == "/authority.crl";
    }
    EXPECT_TRUE(listAsked);
}

// A server that asks to renegotiate mid-body, to show another certificate then, never gets
// the file in. (Wine's Schannel cannot renegotiate at all, so this holds on any Windows build
// here; on Windows the renegotiated certificate is compared with the checked one.)
TEST_F(WindowsRunTest, ARenegotiationMidBodyChangesNothing) {
    const TrustedTestAuthority trusted(Work);
    ASSERT_TRUE(trusted.Added());
    std::ofstream(Work.Path("app.dll"), std::ios::binary) << "old";
    ScriptServer server(
        [](const RecordedRequest& request) {
            if (request.Target() != "/upd/app.dll") {
                return UpdateFrom(request, {{"/upd/list.txt", "app.dll"}});
            }
            ScriptedReply reply;
            reply.Parts = {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nfirst", "second"};
            reply.RenegotiateAfterFirstPart = true;
            reply.RenegotiateAsCertificate = TestAuthority().WrongNameCertificate;
            reply.RenegotiateAsKey = TestAuthority().WrongNameKey;
            return reply;
        },
        {TestAuthority().GoodCertificate, TestAuthority().GoodKey, true});
    EXPECT_EQ(RunCorvane({HttpsListUrl(server)}, Work).ExitStatus, 0);
    EXPECT_EQ(FileContent(Work.Path("app.dll")), "old");
    const std::vector<RecordedRequest> requests = server.Requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().Target(), "/upd/app.dll");
}

TEST_F(WindowsRunTest, ADllPlantedInTheProgramsFolderIsNeverLoaded) {
    const fs::path helpers = Setting("WINDOWS_HELPERS");
    fs::copy_file(Setting("CORVANE_EXE"), Work.Path("corvane.exe"));
    for (const char* name : {"secur32.dll", "crypt32.dll", "msftedit.dll", "comctl32.dll",
                             "winhttp.dll", "riched20.dll", "uxtheme.dll", "version.dll"}) {
        fs::copy_file(helpers / "planted.dll", Work.Path(name));
    }
    EXPECT_EQ(RunExe(Work.Path("corvane.exe"), {}, Work).ExitStatus, 0);
    EXPECT_FALSE(fs::exists(Work.Path("planted-dll-loaded.txt")));
}

// A proxy that asks for the user's Windows logon. Off a domain the system's NTLM can start
// (the negotiate message names no user) but not answer the challenge without a password,
// which the program never holds or asks for: the proxy is then reported as refusing.
TEST_F(WindowsRunTest, AProxyAskingForTheWindowsLogonGetsItFromTheSystemOnly) {
    const std::string challenge =
        Base64(std::string("NTLMSSP\0\2\0\0\0\0\0\0\0\x30\0\0\0\x05\x82\x89\x62\1\2\3\4\5\6\7\x08"
                           "\0\0\0\0\0\0\0\0\0\0\0\0\x30\0\0\0",
                           48));
    ScriptServer proxy([&](const RecordedRequest& request) {
        const bool answered =
            request.Raw.find("\r\nProxy-Authorization: NTLM ") != std::string::npos;
        const std::vector<std::string> offer =
            answered ? std::vector<std::string>{"Proxy-Authenticate: NTLM " + challenge}
                     : std::vector<std::string>{"Proxy-Authenticate: Negotiate",
                                                "Proxy-Authenticate: NTLM"};
        return ScriptedReply::Of(HttpReply(407, "", offer));
    });
    std::map<std::string, std::string> environment = WineEnvironment();
    environment["http_proxy"] = "http://127.0.0.1:" + std::to_string(proxy.Port());
    const ProgramRun run =
        RunProgram("/usr/bin/wine", {Setting("CORVANE_EXE"), "http://updates.example/upd/list.txt"},
                   Work.Root().string(), environment, 180s);
    EXPECT_EQ(run.ExitStatus, 0);
    EXPECT_TRUE(SnapshotOf(Work.Root()).empty());

    const auto requests = proxy.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_TRUE(requests[0].Raw.starts_with("TRACE http://updates.example/upd HTTP/1.1\r\n"));
    EXPECT_EQ(requests[0].Raw.find("Proxy-Authorization"), std::string::npos);
    // Negotiate gives nothing here; NTLM's negotiate message follows on the same connection.
    const std::string line = "\r\nProxy-Authorization: NTLM ";
    const std::size_t at = requests[1].Raw.find(line);
    ASSERT_NE(at, std::string::npos) << requests[1].Raw;
    const std::size_t start = at + line.size();
    const std::optional<std::string> token =
        FromBase64(requests[1].Raw.substr(start, requests[1].Raw.find("\r\n", start) - start));
    ASSERT_TRUE(token);
    EXPECT_TRUE(token->starts_with(std::string("NTLMSSP\0\1\0\0\0", 12)));
    EXPECT_EQ(requests[1].ConnectionIndex, requests[0].ConnectionIndex);
}

// The user's proxy setting as Windows keeps it (and Wine reads it): the connection-settings
// record under Internet Settings, in hex for reg.exe. flags: 2 a static proxy, 4 a PAC address.
std::string ConnectionSettings(unsigned flags, const std::string& proxy, const std::string& pac) {
    std::string record;
    const auto word = [&](std::size_t value) {
        for (int i = 0; i < 4; ++i) {
            record += static_cast<char>(value >> (8 * i) & 0xFF);
        }
    };
    const auto text = [&](const std::string& value) {
        word(value.size());
        record += value;
    };
    word(0x46);
    word(1);
    word(flags | 1);
    text(proxy);
    text("<local>");
    text(pac);
    record.append(32, '\0');
    return LowerHex(record);
}

TEST_F(WindowsRunTest, TheUsersSystemProxySettingIsUsed) {
    // One server is the proxy and serves the PAC script: the script sends updates.example
    // through it.
    std::uint16_t port = 0;
    ScriptServer proxy([&](const RecordedRequest& request) {
        if (request.Target() == "/proxy.pac") {
            return ScriptedReply::Of(HttpReply(
                200,
                "function FindProxyForURL(url, host) { return host == \"updates.example\" ? "
                "\"PROXY 127.0.0.1:" +
                    std::to_string(port) + "\" : \"DIRECT\"; }",
                {"Content-Type: application/x-ns-proxy-autoconfig"}));
        }
        RecordedRequest asServer = request;
        asServer.Raw.replace(asServer.Raw.find("http://updates.example"), 22, "");
        return UpdateFrom(asServer, {{"/upd/list.txt", "app.dll"}, {"/upd/app.dll", "proxied"}});
    });
    port = proxy.Port();
    const std::string key =
        "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";
    const std::string address = "127.0.0.1:" + std::to_string(port);
    for (const auto& [why, record] :
         {std::pair{"a static proxy", ConnectionSettings(2, address, "")},
          {"a PAC address", ConnectionSettings(4, "", "http://" + address + "/proxy.pac")}}) {
        SCOPED_TRACE(why);
        ASSERT_EQ(RunExe("reg",
                         {"add", key, "/v", "DefaultConnectionSettings", "/t", "REG_BINARY", "/d",
                          record, "/f"},
                         Work)
                      .ExitStatus,
                  0);
        TempFolder work;
        const std::size_t before = proxy.Requests().size();
        EXPECT_EQ(RunCorvane({"http://updates.example/upd/list.txt"}, work).ExitStatus, 0);
        RunExe("reg", {"delete", key, "/v", "DefaultConnectionSettings", "/f"}, Work);
        EXPECT_EQ(FileContent(work.Path("app.dll")), "proxied");
        const auto requests = proxy.Requests();
        std::vector<std::string> lines;
        int scriptsFetched = 0;
        for (std::size_t i = before; i < requests.size(); ++i) {
            if (requests[i].Target() == "/proxy.pac") {
                ++scriptsFetched;
            } else {
                lines.push_back(requests[i].Method() + " " + requests[i].Target());
            }
        }
        EXPECT_EQ(scriptsFetched > 0, std::string(why) == "a PAC address");
        EXPECT_EQ(lines, (std::vector<std::string>{"TRACE http://updates.example/upd",
                                                   "GET http://updates.example/upd/list.txt",
                                                   "GET http://updates.example/upd/app.dll"}));
    }
}

} // namespace
