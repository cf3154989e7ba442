// What the program tells the application and the vendor: corvane-outcome.json after every run
// given a URL, and with CORVANE_EXIT_STATUS=1 an exit status by result.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "platform/folder_lock.h"
#include "tests/support/file_content.h"
#include "tests/support/rtf_reader.h"
#include "tests/support/signed_folder.h"
#include "tests/support/temp_folder.h"
#include "tests/support/update_script.h"
#include "tests/support/working_folder.h"
#include "tools/script_server.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Json = nlohmann::json;

constexpr const char* EarlyTime = "2026-05-28T20:26:40Z"; // SOURCE_DATE_EPOCH 1780000000
constexpr const char* LaterTime = "2026-09-21T14:30:00Z"; // 1790001000

class OutcomeRunTest : public testing::Test {
protected:
    TempFolder ProgramFolder;
    TempFolder Work;
    std::string Program;

    void SetUp() override { Program = ProgramWithKey(ProgramFolder.Root(), CORVANE_BINARY); }

    // A signed release of app.dll and notes.txt, with sign-update.sh's options.
    static std::map<std::string, std::string> Release(const fs::path& folder,
                                                      const std::string& app,
                                                      const std::string& epoch,
                                                      std::vector<std::string> options = {}) {
        return SignedUpdate(
            folder, {{"list.txt", "app.dll\nnotes.txt\n"}, {"app.dll", app}, {"notes.txt", "n"}},
            {epoch, "", std::move(options)});
    }

    // Runs the program against url with the exit status asked for; the outcome file it left.
    Json RunFor(const std::string& url, int expectedStatus,
                const std::map<std::string, std::string>& more = {}) {
        std::map<std::string, std::string> environment = {{"QT_QPA_PLATFORM", "offscreen"},
                                                          {"LC_ALL", "C.UTF-8"},
                                                          {"http_proxy", ""},
                                                          {"CORVANE_EXIT_STATUS", "1"}};
        for (const auto& [name, value] : more) {
            environment[name] = value;
        }
        const ProgramRun run = RunProgram(Program, {url}, Work.Root().string(), environment, 120s);
        EXPECT_EQ(run.ExitStatus, expectedStatus);
        const std::string text = FileContent(Work.Path("corvane-outcome.json"));
        fs::remove(Work.Path("corvane-outcome.json"));
        return Json::parse(text.empty() ? "null" : text);
    }

    std::string LogFile() const {
        for (const auto& entry : fs::directory_iterator(Work.Root())) {
            if (entry.path().filename().string().starts_with("updated_")) {
                return entry.path().string();
            }
        }
        return "";
    }

    Json Serving(const std::map<std::string, std::string>& files, int expectedStatus) {
        ScriptServer server(
            [&](const RecordedRequest& request) { return UpdateFrom(request, files); });
        return RunFor(server.Url("/upd/list.txt"), expectedStatus);
    }
};

// "YYYY-MM-DDTHH:MM:SSZ".
bool IsUtcTime(const std::string& text) {
    const std::string form = "0000-00-00T00:00:00Z";
    if (text.size() != form.size()) {
        return false;
    }
    for (std::size_t i = 0; i < form.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (form[i] == '0' ? !digit : text[i] != form[i]) {
            return false;
        }
    }
    return true;
}

// text is before, a decimal number, then after (then anything, when more may follow).
bool HasNumberBetween(const std::string& text, const std::string& before, const std::string& after,
                      bool moreMayFollow = false) {
    if (!text.starts_with(before)) {
        return false;
    }
    std::size_t end = before.size();
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') {
        ++end;
    }
    const std::string rest = text.substr(end);
    return end > before.size() && (moreMayFollow ? rest.starts_with(after) : rest == after);
}

// The fields every outcome has, whatever the result.
void ExpectCommonFields(const Json& outcome, const std::string& result) {
    ASSERT_TRUE(outcome.is_object());
    EXPECT_EQ(outcome["result"], result);
    EXPECT_TRUE(IsUtcTime(outcome["started"].get<std::string>()));
    EXPECT_TRUE(IsUtcTime(outcome["ended"].get<std::string>()));
    EXPECT_LE(outcome["started"].get<std::string>(), outcome["ended"].get<std::string>());
    EXPECT_EQ(outcome["corvane"], CORVANE_VERSION);
    for (const char* field : {"step", "entry", "error", "code", "detail", "http_status",
                              "release_before", "release_after", "files", "notes", "url"}) {
        EXPECT_TRUE(outcome.contains(field)) << field;
    }
}

// One file's way and what it cost.
void ExpectFile(const Json& file, const std::string& name, const std::string& way,
                std::int64_t size) {
    EXPECT_EQ(file["name"], name);
    EXPECT_EQ(file["way"], way);
    EXPECT_EQ(file["size"], size);
    if (way == "unchanged") {
        EXPECT_EQ(file["bytes"], 0);
    } else {
        EXPECT_GT(file["bytes"].get<std::int64_t>(), size); // its body and its reply head
    }
}

// One folder through a release's life: installed, found again, held back by a rollout, widened,
// served older; every result with its fields and its exit status.
TEST_F(OutcomeRunTest, EachSignedResultIsRecordedWithItsStatus) {
    TempFolder early, late, later;
    const auto first = Release(early.Root(), "app 1", "1780000000");
    const auto halted = Release(late.Root(), "app 2", "1790000000", {"--rollout", "0"});
    const auto widened = Release(later.Root(), "app 2", "1790001000", {"--rollout", "100"});

    Json outcome = Serving(first, 0);
    ExpectCommonFields(outcome, "updated");
    EXPECT_EQ(outcome["step"], nullptr);
    EXPECT_EQ(outcome["error"], nullptr);
    EXPECT_EQ(outcome["release_before"], nullptr);
    EXPECT_EQ(outcome["release_after"], EarlyTime);
    ASSERT_EQ(outcome["files"].size(), 2u);
    ExpectFile(outcome["files"][0], "app.dll", "whole", 5);
    ExpectFile(outcome["files"][1], "notes.txt", "whole", 1);
    const std::string id = FileContent(Work.Path("corvane-install-id"));
    EXPECT_EQ(id.size(), 33u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), 32u) << id;
    EXPECT_TRUE(id.ends_with('\n'));

    outcome = Serving(first, 0);
    ExpectCommonFields(outcome, "up-to-date");
    ExpectFile(outcome["files"][0], "app.dll", "unchanged", 5);
    EXPECT_EQ(outcome["release_before"], EarlyTime);

    outcome = Serving(halted, 0);
    ExpectCommonFields(outcome, "not-yet");
    EXPECT_TRUE(outcome["files"].empty());
    EXPECT_EQ(outcome["release_after"], EarlyTime);
    EXPECT_EQ(FileContent(Work.Path("app.dll")), "app 1");
    EXPECT_EQ(FileContent(Work.Path("corvane-install-id")), id); // kept, never made again
    const std::vector<std::string> log = ReadRtfLines(LogFile());
    EXPECT_NE(std::find(log.begin(), log.end(),
                        "The new version is reaching computers step by step; this one gets it "
                        "later."),
              log.end());

    outcome = Serving(widened, 0);
    ExpectCommonFields(outcome, "updated");
    ExpectFile(outcome["files"][0], "app.dll", "whole", 5);
    ExpectFile(outcome["files"][1], "notes.txt", "unchanged", 1);
    EXPECT_EQ(outcome["release_before"], EarlyTime);
    EXPECT_EQ(outcome["release_after"], LaterTime);

    outcome = Serving(first, 2);
    ExpectCommonFields(outcome, "refused");
    EXPECT_EQ(outcome["step"], "signature");
    EXPECT_EQ(outcome["error"], "older");
    EXPECT_EQ(outcome["release_after"], LaterTime);
}

// A release past its expiry is refused with a class of its own, so that a vendor can tell "sign
// it again" from an older release served again; a record emptied by hand, with nothing else to
// confirm it, is said in a note.
TEST_F(OutcomeRunTest, AnExpiredReleaseAndADamagedRecordAreTold) {
    TempFolder expiredFolder, freshFolder;
    const auto expired = Release(expiredFolder.Root(), "app 1", "1780000000", {"--expires", "1"});
    Json outcome = Serving(expired, 2);
    ExpectCommonFields(outcome, "refused");
    EXPECT_EQ(outcome["step"], "signature");
    EXPECT_EQ(outcome["error"], "expired");
    EXPECT_EQ(outcome["notes"], Json::array());
    EXPECT_FALSE(fs::exists(Work.Path("app.dll")));

    std::ofstream(Work.Path("corvane-release")) << "";
    outcome = Serving(Release(freshFolder.Root(), "app 1", "1780000000"), 0);
    ExpectCommonFields(outcome, "updated");
    EXPECT_EQ(outcome["notes"],
              Json::parse(R"([{"error": "damaged", "entry": "corvane-release"}])"));
    EXPECT_EQ(outcome["release_after"], EarlyTime);
    const std::vector<std::string> log = ReadRtfLines(LogFile());
    EXPECT_NE(std::find(log.begin(), log.end(),
                        "The record of the installed update (corvane-release) is damaged; this "
                        "update is installed as a first one."),
              log.end());
}

// Every other end: a failure at each step, a file the publisher did not sign, another run at
// work, a put-back that cannot complete; and the status stays 0 unless asked for.
TEST_F(OutcomeRunTest, EachFailureIsRecordedWithItsStepClassAndCode) {
    TempFolder signedFolder;
    const auto release = Release(signedFolder.Root(), "app 1", "1780000000");
    std::string closedUrl;
    {
        const ScriptServer gone([](const RecordedRequest&) { return ScriptedReply{}; });
        closedUrl = gone.Url("/upd/list.txt");
    }
    const std::string withLogon =
        "http://vendor:secret@" + closedUrl.substr(std::string("http://").size());

    Json outcome = RunFor(withLogon, 1);
    ExpectCommonFields(outcome, "failed");
    EXPECT_EQ(outcome["step"], "check");
    EXPECT_EQ(outcome["error"], "connect");
    EXPECT_EQ(outcome["code"], ECONNREFUSED);
    EXPECT_FALSE(outcome["detail"].get<std::string>().empty());
    EXPECT_EQ(outcome["url"], closedUrl); // no user, no password

    auto noList = release;
    noList.erase("/upd/list.txt");
    outcome = Serving(noList, 1);
    ExpectCommonFields(outcome, "failed");
    EXPECT_EQ(outcome["step"], "list");
    EXPECT_EQ(outcome["error"], "http");
    EXPECT_EQ(outcome["http_status"], 404);
    EXPECT_EQ(outcome["detail"], "Not Found");

    auto noNotes = release;
    noNotes.erase("/upd/notes.txt");
    outcome = Serving(noNotes, 1);
    ExpectCommonFields(outcome, "failed");
    EXPECT_EQ(outcome["step"], "entry");
    EXPECT_EQ(outcome["entry"], "notes.txt");
    EXPECT_EQ(outcome["http_status"], 404);
    EXPECT_EQ(outcome["release_after"], nullptr); // put back: nothing installed
    EXPECT_FALSE(fs::exists(Work.Path("app.dll")));

    auto tampered = release;
    tampered["/upd/app.dll"] = "app X";
    outcome = Serving(tampered, 2);
    ExpectCommonFields(outcome, "refused");
    EXPECT_EQ(outcome["step"], "entry");
    EXPECT_EQ(outcome["entry"], "app.dll");
    EXPECT_EQ(outcome["error"], "signature");

    {
        const WorkingFolder here(Work.Root());
        const std::unique_ptr<WorkingFolderLock> other = WorkingFolderLock::Take();
        ASSERT_TRUE(other);
        outcome = Serving(release, 3);
        ExpectCommonFields(outcome, "busy");
    }

    // Unasked, the status is 0 whatever the result.
    outcome = RunFor(closedUrl, 0, {{"CORVANE_EXIT_STATUS", ""}});
    ExpectCommonFields(outcome, "failed");

    // A run's record: app.dll was moved to backup 1; a folder now stands at app.dll.
    fs::create_directories(Work.Path("corvane-undo"));
    std::ofstream(Work.Path("corvane-undo/1")) << "old app";
    std::ofstream(Work.Path("corvane-undo/record")) << "replaced 1 app.dll\n";
    fs::create_directory(Work.Path("app.dll"));
    outcome = Serving(release, 4);
    ExpectCommonFields(outcome, "stuck");
    EXPECT_EQ(outcome["step"], "put-back");
}

// The report a release asks for: one GET with exactly the documented fields, also from a run
// that fails before its release is checked; a report server that never answers costs at most
// about 5 s and changes nothing else.
TEST_F(OutcomeRunTest, RunsReportWhereTheReleaseAsks) {
    ScriptServer reports(
        [](const RecordedRequest&) { return ScriptedReply::Of(HttpReply(200, "")); });
    TempFolder signedFolder;
    const auto release = Release(signedFolder.Root(), "app 1", "1780000000",
                                 {"--report", reports.Url("/r?app=x"), "--report-share", "100"});
    ASSERT_NE(release.at("/upd/SHA256SUMS")
                  .find("\n# corvane report " + reports.Url("/r?app=x") + " 100\n"),
              std::string::npos);
    Json outcome = Serving(release, 0);
    ExpectCommonFields(outcome, "updated");
    std::vector<RecordedRequest> sent = reports.Requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(HasNumberBetween(sent[0].Raw,
                                 "GET /r?app=x&result=updated&step=&error=&http=&from=&"
                                 "to=2026-05-28T20%3A26%3A40Z&bytes=",
                                 "&corvane=" + std::string(CORVANE_VERSION) + " HTTP/1.1\r\n",
                                 true))
        << sent[0].Raw;
    EXPECT_EQ(sent[0].Raw.find("Cookie"), std::string::npos);

    auto noList = release;
    noList.erase("/upd/list.txt");
    outcome = Serving(noList, 1);
    sent = reports.Requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_TRUE(HasNumberBetween(sent[1].Target(),
                                 "/r?app=x&result=failed&step=list&error=http&http=404&"
                                 "from=2026-05-28T20%3A26%3A40Z&to=2026-05-28T20%3A26%3A40Z&bytes=",
                                 "&corvane=" + std::string(CORVANE_VERSION)))
        << sent[1].Target();
}

TEST_F(OutcomeRunTest, ADeadReportServerCostsAtMostAFewSeconds) {
    ScriptServer silent([](const RecordedRequest&) {
        ScriptedReply nothing; // the request is read, and never answered
        nothing.Silent = true;
        return nothing;
    });
    TempFolder signedFolder;
    const auto release =
        Release(signedFolder.Root(), "app 1", "1780000000", {"--report", silent.Url("/r")});
    ScriptServer server(
        [&](const RecordedRequest& request) { return UpdateFrom(request, release); });
    const auto started = std::chrono::steady_clock::now();
    const Json outcome = RunFor(server.Url("/upd/list.txt"), 0);
    ExpectCommonFields(outcome, "updated");
    EXPECT_EQ(silent.Requests().size(), 1u);
    // A run takes a few seconds; the report's own limit is about 5 s, where the client's usual
    // one would wait a minute.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 40s);
    EXPECT_EQ(FileContent(Work.Path("app.dll")), "app 1");
}

// A report server that keeps the report going, each interim head in time for every wait and the
// low-speed limit, holds the program's end no longer than the report's one bound.
TEST_F(OutcomeRunTest, AReportServerThatDripsHoldsTheEndAFewSecondsAtMost) {
    using Clock = std::chrono::steady_clock;
    std::atomic<Clock::rep> askedAt{0};
    ScriptServer drip([&askedAt](const RecordedRequest&) {
        askedAt = Clock::now().time_since_epoch().count();
        ScriptedReply reply;
        reply.Parts.assign(40, "HTTP/1.1 103 Early Hints\r\nX-Pad: " + std::string(4000, 'x') +
                                   "\r\n\r\n");
        reply.PauseBetweenParts = 2500ms;
        return reply;
    });
    TempFolder signedFolder;
    const auto release =
        Release(signedFolder.Root(), "app 1", "1780000000", {"--report", drip.Url("/r")});
    const Json outcome = Serving(release, 0);
    const Clock::time_point ended = Clock::now();
    ExpectCommonFields(outcome, "updated");
    ASSERT_EQ(drip.Requests().size(), 1u);
    EXPECT_LT(ended - Clock::time_point(Clock::duration(askedAt.load())), 15s);
}

// Without a URL there is no run to tell of, and nothing is written.
TEST_F(OutcomeRunTest, NoUrlWritesNoOutcome) {
    RunProgram(Program, {}, Work.Root().string(), {{"QT_QPA_PLATFORM", "offscreen"}}, 60s);
    EXPECT_FALSE(fs::exists(Work.Path("corvane-outcome.json")));
}

} // namespace
