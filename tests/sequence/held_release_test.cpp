// The release held here as a signed run knows it: two releases signed in the same second, one
// past its expiry, and Corvane's own records damaged by hand (the release record, its kept copy,
// the install id). Each is refused, repaired, or gone on without, and the run says so.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <nlohmann/json.hpp>

#include "tests/support/file_content.h"
#include "tests/support/no_pacing.h"
#include "tests/support/recording_window.h"
#include "tests/support/signed_folder.h"
#include "tests/support/signed_run.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_key.h"
#include "tests/support/update_script.h"
#include "tests/support/working_folder.h"

namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;
using Json = nlohmann::json;

constexpr const char* Older = "The update is older than the one installed.";
constexpr const char* RecordDamaged = "The record of the installed update (corvane-release) is "
                                      "damaged; this update is installed as a first one.";
constexpr const char* KeptCopyDamaged =
    "The kept copy of the installed update's SHA256SUMS (corvane-release.sums) is damaged; "
    "files the new update no longer lists are left in place.";
constexpr const char* InstallIdDamaged =
    "The install id (corvane-install-id) is damaged and is made anew; this computer's place in "
    "staged updates changes.";

constexpr const char* EarlyEpoch = "1780000000";
constexpr const char* MiddleEpoch = "1785000000"; // 2026-07-25T17:20:00Z
constexpr const char* LateEpoch = "1790000000";

struct Seen {
    RunResult Result = RunResult::Failed;
    RunFailure Failure;
    std::vector<std::string> Log;
    Json Outcome;

    [[nodiscard]] bool Logged(const std::string& line) const {
        return std::find(Log.begin(), Log.end(), line) != Log.end();
    }
};

// One signed run in the working directory against files served under /upd.
Seen RunAgainst(const Files& files) {
    ScriptServer server([&](const RecordedRequest& request) { return UpdateFrom(request, files); });
    RecordingWindow window;
    TUpdateRun run(window, SignedRunOptions());
    run.FormCreate({server.Url("/upd/list.txt")});
    EXPECT_TRUE(window.Drive(run));
    const std::string outcome = FileContent("corvane-outcome.json");
    return {run.Result(), run.Outcome(), run.LogLines,
            Json::parse(outcome.empty() ? "null" : outcome)};
}

// The notes an outcome file holds: Corvane's own files found damaged, each gone on without.
Json DamagedNotes(std::initializer_list<const char*> names) {
    Json notes = Json::array();
    for (const char* name : names) {
        notes.push_back({{"error", "damaged"}, {"entry", name}});
    }
    return notes;
}

// app.dll (and with dropped, old.txt beside it) as a release signed at epoch.
Files Release(const fs::path& folder, const std::string& app, const std::string& epoch,
              bool withOld = false, const std::string& expiresDays = "") {
    Files files = {{"list.txt", withOld ? "app.dll\nold.txt\n" : "app.dll\n"}, {"app.dll", app}};
    if (withOld) {
        files["old.txt"] = "old";
    }
    return SignedUpdate(folder, files, {epoch, expiresDays, {}});
}

// Two releases signed in the same second carry the same time: the one held is told from the
// other by its bytes, kept with the record. Other bytes are refused as older; the same bytes,
// signed again or not, install as a repair.
TEST(HeldRelease, OfTwoReleasesOfOneSecondOnlyTheHeldOneInstallsAgain) {
    TempFolder store;
    const Files held = Release(store.Root() / "held", "app 2", LateEpoch);
    const Files other = Release(store.Root() / "other", "app 1", LateEpoch);
    const Files signedAgain = Release(store.Root() / "again", "app 2", LateEpoch);
    ASSERT_EQ(held.at("/upd/SHA256SUMS").substr(0, 39), other.at("/upd/SHA256SUMS").substr(0, 39));
    ASSERT_NE(held.at("/upd/SHA256SUMS"), other.at("/upd/SHA256SUMS"));
    ASSERT_EQ(held.at("/upd/SHA256SUMS"), signedAgain.at("/upd/SHA256SUMS"));
    ASSERT_NE(held.at("/upd/SHA256SUMS.sig"), signedAgain.at("/upd/SHA256SUMS.sig"));
    TempFolder folder;
    WorkingFolder here(folder.Root());
    Seen seen = RunAgainst(held);
    EXPECT_EQ(seen.Result, RunResult::Updated);
    EXPECT_EQ(seen.Outcome["notes"], Json::array());

    seen = RunAgainst(other);
    EXPECT_EQ(seen.Result, RunResult::Refused);
    EXPECT_EQ(seen.Failure.Class, FailureClass::Older);
    EXPECT_EQ(seen.Outcome["error"], "older");
    EXPECT_TRUE(seen.Logged(Older));
    EXPECT_EQ(FileContent("app.dll"), "app 2");

    for (const Files* repair : {&signedAgain, &held}) {
        std::ofstream("app.dll", std::ios::binary) << "broken";
        seen = RunAgainst(*repair);
        EXPECT_EQ(seen.Result, RunResult::Updated);
        EXPECT_EQ(FileContent("app.dll"), "app 2");
    }
}

// A release past its expiry is told from an older one: the vendor signs it again.
TEST(HeldRelease, AnExpiredReleaseIsRefusedAsExpired) {
    TempFolder store;
    const Files expired = Release(store.Root(), "app 1", EarlyEpoch, false, "1");
    TempFolder folder;
    WorkingFolder here(folder.Root());
    const Seen seen = RunAgainst(expired);
    EXPECT_EQ(seen.Result, RunResult::Refused);
    EXPECT_EQ(seen.Failure.Step, RunStep::Signature);
    EXPECT_EQ(seen.Failure.Class, FailureClass::Expired);
    EXPECT_EQ(seen.Outcome["result"], "refused");
    EXPECT_EQ(seen.Outcome["error"], "expired");
    EXPECT_TRUE(seen.Logged("The publisher's signature on this update has expired."));
    EXPECT_FALSE(fs::exists("app.dll"));
}

// The record emptied, cut or changed by hand: the held release's time is read from the kept
// copy, checked with the key. An older release is still refused, a newer one installs, and
// nothing needs saying.
TEST(HeldRelease, ADamagedRecordTakesItsTimeFromTheKeptCopy) {
    TempFolder store;
    const Files early = Release(store.Root() / "early", "app 1", EarlyEpoch);
    const Files middle = Release(store.Root() / "middle", "app 2", MiddleEpoch);
    const Files late = Release(store.Root() / "late", "app 3", LateEpoch);
    const std::string recorded = "2026-07-25T17:20:00Z\n";
    const std::pair<const char*, std::string> damages[] = {
        {"emptied", ""},
        {"cut", recorded.substr(0, 10)},
        {"a bit flipped", "2026-07-25U17:20:00Z\n"},
        {"words", "yesterday\n"},
    };
    for (const auto& [damage, content] : damages) {
        SCOPED_TRACE(damage);
        TempFolder folder;
        WorkingFolder here(folder.Root());
        ASSERT_EQ(RunAgainst(middle).Result, RunResult::Updated);
        ASSERT_EQ(FileContent("corvane-release"), recorded);
        std::ofstream("corvane-release", std::ios::binary) << content;

        Seen seen = RunAgainst(early);
        EXPECT_EQ(seen.Result, RunResult::Refused);
        EXPECT_TRUE(seen.Logged(Older));
        EXPECT_EQ(FileContent("app.dll"), "app 2");

        seen = RunAgainst(late);
        EXPECT_EQ(seen.Result, RunResult::Updated);
        EXPECT_FALSE(seen.Logged(RecordDamaged));
        EXPECT_EQ(seen.Outcome["notes"], Json::array());
        EXPECT_EQ(FileContent("app.dll"), "app 3");
        EXPECT_EQ(FileContent("corvane-release"), "2026-09-21T14:13:20Z\n");
    }
}

// When the kept copy cannot confirm a time either, the release is taken as a first install
// would take it, and the run says that the record is damaged: in the log and as a note in the
// outcome file.
TEST(HeldRelease, ARecordNothingConfirmsIsSaidAndTheReleaseTakenAsAFirstInstall) {
    TempFolder store;
    const Files early = Release(store.Root() / "early", "app 1", EarlyEpoch);
    const Files middle = Release(store.Root() / "middle", "app 2", MiddleEpoch);
    struct Row {
        const char* Name;
        bool Installed; // the middle release was installed here before the damage
        const char* Record;
        std::function<void()> DamageKeptCopy;
    };
    const Row rows[] = {
        {"the kept copy gone", true, "2026-07-2",
         [] {
             fs::remove("corvane-release.sums");
             fs::remove("corvane-release.sig");
         }},
        {"the kept copy changed", true, "2026-07-25T17:20:00Z\r\r\n",
         [] { std::ofstream("corvane-release.sums", std::ios::app) << "# nobody's\n"; }},
        {"never a kept copy", false, "yesterday\n", [] {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        TempFolder folder;
        WorkingFolder here(folder.Root());
        if (row.Installed) {
            ASSERT_EQ(RunAgainst(middle).Result, RunResult::Updated);
        }
        std::ofstream("corvane-release", std::ios::binary) << row.Record;
        row.DamageKeptCopy();

        const Seen seen = RunAgainst(early);
        EXPECT_EQ(seen.Result, RunResult::Updated);
        EXPECT_TRUE(seen.Logged(RecordDamaged));
        EXPECT_EQ(FileContent("app.dll"), "app 1");
        EXPECT_EQ(FileContent("corvane-release"), "2026-05-28T20:26:40Z\n");
        EXPECT_EQ(seen.Outcome["release_before"], nullptr);
        const bool keptChanged = std::string(row.Name) == "the kept copy changed";
        EXPECT_EQ(seen.Outcome["notes"],
                  keptChanged ? DamagedNotes({"corvane-release", "corvane-release.sums"})
                              : DamagedNotes({"corvane-release"}));
        EXPECT_EQ(seen.Logged(KeptCopyDamaged), keptChanged);
    }
}

// A kept copy that no longer checks out cannot tell which files the held release put here: a
// file the new release drops stays, and the run says why.
TEST(HeldRelease, ADamagedKeptCopyIsSaidAndKeepsWhatTheNewReleaseDrops) {
    TempFolder store;
    const Files first = Release(store.Root() / "first", "app 1", MiddleEpoch, true);
    const Files next = Release(store.Root() / "next", "app 2", LateEpoch);
    struct Row {
        const char* Name;
        std::function<void()> Damage;
    };
    const Row rows[] = {
        {"none", [] {}},
        {"a bit flipped in the copy",
         [] {
             std::string sums = FileContent("corvane-release.sums");
             sums[sums.size() - 2] ^= 0x01;
             std::ofstream("corvane-release.sums", std::ios::binary) << sums;
         }},
        {"its signature gone", [] { fs::remove("corvane-release.sig"); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        TempFolder folder;
        WorkingFolder here(folder.Root());
        ASSERT_EQ(RunAgainst(first).Result, RunResult::Updated);
        row.Damage();
        const Seen seen = RunAgainst(next);
        EXPECT_EQ(seen.Result, RunResult::Updated);
        EXPECT_EQ(FileContent("app.dll"), "app 2");
        const bool damaged = std::string(row.Name) != "none";
        EXPECT_EQ(fs::exists("old.txt"), damaged);
        EXPECT_EQ(seen.Logged(KeptCopyDamaged), damaged);
        EXPECT_EQ(seen.Outcome["notes"],
                  damaged ? DamagedNotes({"corvane-release.sums"}) : Json::array());
    }
}

// An install id that is no id is made anew, which moves the machine's place in every staged
// rollout: the run says so.
TEST(HeldRelease, ADamagedInstallIdIsMadeAnewAndSaid) {
    TempFolder store;
    const Files first = Release(store.Root() / "first", "app 1", MiddleEpoch);
    const Files next = Release(store.Root() / "next", "app 2", LateEpoch);
    for (const char* damage : {"", "0123", "0123456789abcdef0123456789abcdeg\n"}) {
        SCOPED_TRACE(damage);
        TempFolder folder;
        WorkingFolder here(folder.Root());
        ASSERT_EQ(RunAgainst(first).Result, RunResult::Updated);
        ASSERT_EQ(FileContent("corvane-install-id").size(), 33u);
        std::ofstream("corvane-install-id", std::ios::binary) << damage;
        const Seen seen = RunAgainst(next);
        EXPECT_EQ(seen.Result, RunResult::Updated);
        EXPECT_TRUE(seen.Logged(InstallIdDamaged));
        EXPECT_EQ(seen.Outcome["notes"], DamagedNotes({"corvane-install-id"}));
        EXPECT_EQ(FileContent("corvane-install-id").size(), 33u);
        // Made once: the next run finds it whole.
        EXPECT_FALSE(RunAgainst(next).Logged(InstallIdDamaged));
    }
}

// A folder at the name cannot be replaced by an id: no run claims it made one.
TEST(HeldRelease, AFolderAtTheInstallIdIsNotSaidToBeMadeAnew) {
    TempFolder store;
    const Files first = Release(store.Root() / "first", "app 1", MiddleEpoch);
    const Files next = Release(store.Root() / "next", "app 2", LateEpoch);
    TempFolder folder;
    WorkingFolder here(folder.Root());
    ASSERT_EQ(RunAgainst(first).Result, RunResult::Updated);
    std::filesystem::remove("corvane-install-id");
    std::filesystem::create_directory("corvane-install-id");
    const Seen seen = RunAgainst(next);
    EXPECT_EQ(seen.Result, RunResult::Updated);
    EXPECT_FALSE(seen.Logged(InstallIdDamaged));
    EXPECT_EQ(seen.Outcome["notes"], Json::array());
}

} // namespace
