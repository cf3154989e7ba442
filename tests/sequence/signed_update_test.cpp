// Signed updates, run in this process against a scripted server: what goes on the wire, what
// is written, what is opened and what is logged, for a good release and every way it can be
// refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "tests/support/file_content.h"
#include "tests/support/folder_snapshot.h"
#include "tests/support/no_pacing.h"
#include "tests/support/recording_window.h"
#include "tests/support/signed_release.h"
#include "tests/support/temp_folder.h"
#include "tests/support/update_script.h"
#include "tests/support/working_folder.h"
#include "text/log_file.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using Files = std::map<std::string, std::string>;

Files GoodRelease() {
    return {{"/upd/list.txt", SignedRelease::List},
            {"/upd/a.bin", SignedRelease::A},
            {"/upd/lib/b.txt", SignedRelease::B},
            {"/upd/SHA256SUMS", SignedRelease::Sums},
            {"/upd/SHA256SUMS.sig", SignedRelease::Signature}};
}

// The signature's DER with one of its parts changed.
std::string Der(const std::string& r, const std::string& s, const std::string& after = "") {
    const std::string content = "\x02" + std::string(1, static_cast<char>(r.size())) + r + "\x02" +
                                std::string(1, static_cast<char>(s.size())) + s;
    return "\x30" + std::string(1, static_cast<char>(content.size())) + content + after;
}
std::string PartOfSignature(bool wantR) {
    const std::string& der = SignedRelease::Signature;
    const std::size_t rLength = static_cast<unsigned char>(der[3]);
    if (wantR) {
        return der.substr(4, rLength);
    }
    return der.substr(4 + rLength + 2, static_cast<unsigned char>(der[4 + rLength + 1]));
}
const std::string Order = std::string("\x00\xff\xff\xff\xff\x00\x00\x00\x00\xff\xff\xff\xff\xff"
                                      "\xff\xff\xff\xbc\xe6\xfa\xad\xa7\x17\x9e\x84\xf3\xb9\xca"
                                      "\xc2\xfc\x63\x25\x51",
                                      33);

struct Outcome {
    std::vector<std::string> Wire;
    std::vector<std::string> Log;
    std::vector<std::string> Opened;
    std::optional<RunOutcome> Recorded;
};

Outcome RunAgainst(const Files& files, const std::string& keyPem, bool keyFileThere = true) {
    ScriptServer server([&](const RecordedRequest& request) { return UpdateFrom(request, files); });
    RecordingWindow window;
    Outcome outcome;
    RunOptions options = NoPacing(&outcome.Opened);
    options.LoadTrustAnchor = [&] {
        FileBesideProgram file;
        file.Exists = keyFileThere;
        file.Content = keyPem;
        return TrustAnchorFrom(std::nullopt, file);
    };
    TUpdateRun run(window, options);
    run.FormCreate({server.Url("/upd/list.txt")});
    EXPECT_TRUE(window.Drive(run));
    outcome.Wire = RequestLines(server);
    outcome.Log = run.LogLines;
    outcome.Recorded = run.Recorded;
    return outcome;
}

class SignedUpdateTest : public testing::Test {
protected:
    TempFolder Folder;
    WorkingFolder Here{Folder.Root()};
    FolderSnapshot Before;

    void SetUp() override {
        std::ofstream("a.bin") << "installed a";
        Before = SnapshotOf(Folder.Root());
    }
};

const std::vector<std::string> ListAndSums = {"TRACE /upd", "GET /upd/list.txt",
                                              "GET /upd/SHA256SUMS.sig", "GET /upd/SHA256SUMS.zst",
                                              "GET /upd/SHA256SUMS"};

TEST_F(SignedUpdateTest, ASignedReleaseInstallsAndSaysSo) {
    const Outcome outcome = RunAgainst(GoodRelease(), SignedRelease::PublisherKey);
    std::vector<std::string> wire = ListAndSums;
    wire.insert(wire.end(), {"GET /upd/a.bin", "GET /upd/lib/b.txt"});
    EXPECT_EQ(outcome.Wire, wire);
    EXPECT_EQ(FileContent("a.bin"), SignedRelease::A);
    EXPECT_EQ(FileContent("lib/b.txt"), SignedRelease::B);
    ASSERT_GE(outcome.Log.size(), 9u);
    EXPECT_EQ(outcome.Log[7], "The update is signed by the publisher.");
    EXPECT_EQ(outcome.Log[8], "Total 2 files found.");
}

TEST_F(SignedUpdateTest, WithoutAKeyNothingChanges) {
    const Outcome outcome = RunAgainst(GoodRelease(), "", false);
    EXPECT_EQ(outcome.Wire, (std::vector<std::string>{"TRACE /upd", "GET /upd/list.txt",
                                                      "GET /upd/a.bin", "GET /upd/lib/b.txt"}));
    EXPECT_EQ(outcome.Log[7], "Total 2 files found.");
}

TEST_F(SignedUpdateTest, EveryRefusalLeavesTheFolderAsItWas) {
    const std::string r = PartOfSignature(true);
    const std::string s = PartOfSignature(false);
    std::string flipped = SignedRelease::Signature;
    flipped[10] = static_cast<char>(flipped[10] ^ 0x01);
    const std::string listRefused = "The update list is not signed by the publisher.";
    struct Row {
        const char* Name;
        Files Release;
        std::vector<std::string> Wire;
        std::string Line; // in the log
    };
    const auto with = [](const char* target, const std::string& body) {
        Files files = GoodRelease();
        files[target] = body;
        return files;
    };
    const auto without = [](const char* target) {
        Files files = GoodRelease();
        files.erase(target);
        return files;
    };
    std::vector<std::string> allFetched = ListAndSums;
    allFetched.insert(allFetched.end(), {"GET /upd/a.bin", "GET /upd/lib/b.txt"});
    const Row rows[] = {
        {"tampered entry", with("/upd/lib/b.txt", "bravO\n"), allFetched,
         "> lib/b.txt does not match the publisher's signature."},
        {"tampered list", with("/upd/list.txt", "a.bin lib/b.txt\r\n"), ListAndSums, listRefused},
        {"SHA256SUMS missing",
         without("/upd/SHA256SUMS"),
         {"TRACE /upd", "GET /upd/list.txt", "GET /upd/SHA256SUMS.sig", "GET /upd/SHA256SUMS.zst",
          "GET /upd/SHA256SUMS"},
         listRefused},
        {"signature missing",
         without("/upd/SHA256SUMS.sig"),
         {"TRACE /upd", "GET /upd/list.txt", "GET /upd/SHA256SUMS.sig"},
         listRefused},
        {"signed by another key", with("/upd/SHA256SUMS.sig", SignedRelease::OtherKeysSignature),
         ListAndSums, listRefused},
        {"signature bytes flipped", with("/upd/SHA256SUMS.sig", flipped), ListAndSums, listRefused},
        {"DER with a trailing byte", with("/upd/SHA256SUMS.sig", Der(r, s, std::string(1, '\0'))),
         ListAndSums, listRefused},
        {"DER integer not minimal", with("/upd/SHA256SUMS.sig", Der(std::string(1, '\0') + r, s)),
         ListAndSums, listRefused},
        {"r out of range", with("/upd/SHA256SUMS.sig", Der(Order, s)), ListAndSums, listRefused},
        {"entry absent from SHA256SUMS",
         [] {
             Files files = GoodRelease();
             files["/upd/SHA256SUMS"] = SignedRelease::SumsMissingB;
             files["/upd/SHA256SUMS.sig"] = SignedRelease::SumsMissingBSignature;
             return files;
         }(),
         ListAndSums, listRefused},
        {"duplicate lines",
         [] {
             Files files = GoodRelease();
             files["/upd/SHA256SUMS"] = SignedRelease::SumsDuplicate;
             files["/upd/SHA256SUMS.sig"] = SignedRelease::SumsDuplicateSignature;
             return files;
         }(),
         ListAndSums, listRefused},
        {"SHA256SUMS over its limit",
         with("/upd/SHA256SUMS", SignedRelease::Sums + std::string(MaxSumsBytes, '\n')),
         {"TRACE /upd", "GET /upd/list.txt", "GET /upd/SHA256SUMS.sig", "GET /upd/SHA256SUMS.zst",
          "GET /upd/SHA256SUMS"},
         listRefused},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        const Outcome outcome = RunAgainst(row.Release, SignedRelease::PublisherKey);
        EXPECT_EQ(outcome.Wire, row.Wire);
        // After a replaced entry, the put-back is said last.
        EXPECT_NE(std::find(outcome.Log.begin(), outcome.Log.end(), row.Line), outcome.Log.end());
        EXPECT_TRUE(outcome.Opened.empty());
        EXPECT_EQ(SnapshotOf(Folder.Root()), Before);
    }
}

TEST_F(SignedUpdateTest, AKeyFileThatIsNoKeyEndsTheRunBeforeAnyRequest) {
    for (const std::string& pem :
         {std::string("not a key"), SignedRelease::PublisherKey.substr(0, 60),
          std::string("-----BEGIN PUBLIC KEY-----\n-----END PUBLIC KEY-----\n")}) {
        const Outcome outcome = RunAgainst(GoodRelease(), pem);
        EXPECT_TRUE(outcome.Wire.empty());
        EXPECT_EQ(outcome.Log.back(), "The publisher's key (corvane.pub) cannot be read.");
        EXPECT_EQ(SnapshotOf(Folder.Root()), Before);
    }
}

// The release installed last is recorded in corvane-release as the run's last change; an older
// signed release served again (or one without a time once one with a time was installed) and
// one past its expiry are refused like a list that is not signed.
TEST_F(SignedUpdateTest, NoOlderReleaseAndNoExpiredOne) {
    const std::string early = "2026-01-01T00:00:00Z\n";
    const std::string late = "2026-06-01T00:00:00Z\n";
    const std::string older = "The update is older than the one installed.";
    const std::string expired = "The publisher's signature on this update has expired.";
    const auto timed = [](const std::string& sums, const std::string& signature) {
        Files files = GoodRelease();
        files["/upd/SHA256SUMS"] = sums;
        files["/upd/SHA256SUMS.sig"] = signature;
        return files;
    };
    Files tampered = timed(SignedRelease::SumsLate, SignedRelease::SumsLateSignature);
    tampered["/upd/lib/b.txt"] = "bravO\n";
    struct Row {
        const char* Name;
        std::optional<std::string> Installed; // corvane-release before the run
        Files Release;
        std::string Refusal;                 // empty: the release installs
        std::optional<std::string> Recorded; // corvane-release after the run
    };
    const Row rows[] = {
        {"the first timed release", std::nullopt,
         timed(SignedRelease::SumsLate, SignedRelease::SumsLateSignature), "", late},
        {"a later one", early, timed(SignedRelease::SumsLate, SignedRelease::SumsLateSignature), "",
         late},
        {"the same again", late, timed(SignedRelease::SumsLate, SignedRelease::SumsLateSignature),
         "", late},
        {"an older one", late, timed(SignedRelease::SumsEarly, SignedRelease::SumsEarlySignature),
         older, late},
        {"one without a time", early, GoodRelease(), older, early},
        {"expired", std::nullopt,
         timed(SignedRelease::SumsExpired, SignedRelease::SumsExpiredSignature), expired,
         std::nullopt},
        {"expiring in a century", early,
         timed(SignedRelease::SumsLasting, SignedRelease::SumsLastingSignature), "", late},
        {"no time and no record", std::nullopt, GoodRelease(), "", std::nullopt},
        {"a later one with a tampered entry", early, tampered,
         "> lib/b.txt does not match the publisher's signature.", early},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        TempFolder folder;
        WorkingFolder here(folder.Root());
        std::ofstream("a.bin") << "installed a";
        if (row.Installed) {
            std::ofstream("corvane-release", std::ios::binary) << *row.Installed;
        }
        const FolderSnapshot before = SnapshotOf(folder.Root());
        const Outcome outcome = RunAgainst(row.Release, SignedRelease::PublisherKey);
        if (row.Refusal.empty()) {
            EXPECT_EQ(FileContent("lib/b.txt"), SignedRelease::B);
            EXPECT_EQ(outcome.Log[7], "The update is signed by the publisher.");
        } else {
            EXPECT_NE(std::find(outcome.Log.begin(), outcome.Log.end(), row.Refusal),
                      outcome.Log.end());
            EXPECT_EQ(SnapshotOf(folder.Root()), before);
        }
        if (row.Refusal == older || row.Refusal == expired) {
            EXPECT_EQ(outcome.Wire, ListAndSums); // refused before any entry
        }
        EXPECT_EQ(fs::exists("corvane-release"), row.Recorded.has_value());
        if (row.Recorded) {
            EXPECT_EQ(FileContent("corvane-release"), *row.Recorded);
        }
    }
}

// The record is the program's own file: one made read-only (by a person, a copy tool) is
// replaced all the same, and never blocks a later release.
TEST_F(SignedUpdateTest, AReadOnlyRecordBlocksNothing) {
    std::ofstream("corvane-release") << "2026-01-01T00:00:00Z\n";
    fs::permissions("corvane-release", fs::perms::owner_read);
    Files files = GoodRelease();
    files["/upd/SHA256SUMS"] = SignedRelease::SumsLate;
    files["/upd/SHA256SUMS.sig"] = SignedRelease::SumsLateSignature;
    const Outcome outcome = RunAgainst(files, SignedRelease::PublisherKey);
    ASSERT_FALSE(outcome.Log.empty());
    EXPECT_EQ(outcome.Log.back(), "Log file - " + LogFileName() + " will be written.");
    EXPECT_TRUE(fs::is_regular_file(LogFileName()));
    EXPECT_NE(FileContent("corvane-release"), "2026-01-01T00:00:00Z\n");
    fs::permissions("corvane-release", fs::perms::owner_all);
}

// A run without a key never writes the record, however the list spells its name.
TEST_F(SignedUpdateTest, AnUnsignedRunNeverWritesTheRecord) {
    const Files files = {{"/upd/list.txt", "a.bin corvane-release ./corvane-release"},
                         {"/upd/a.bin", "new a"},
                         {"/upd/corvane-release", "2999-01-01T00:00:00Z\n"},
                         {"/upd/./corvane-release", "2999-01-01T00:00:00Z\n"}};
    const Outcome outcome = RunAgainst(files, "", false);
    EXPECT_EQ(FileContent("a.bin"), "new a");
    EXPECT_FALSE(fs::exists("corvane-release"));
    EXPECT_NE(std::find(outcome.Log.begin(), outcome.Log.end(),
                        "> corvane-release was written as -1 bytes."),
              outcome.Log.end());
}

// A file already as signed is not fetched and counts as done; a release where every file is
// unchanged completes like any run.
TEST_F(SignedUpdateTest, UnchangedFilesAreNotFetched) {
    struct Row {
        const char* Name;
        bool BUnchanged;
        std::vector<std::string> Fetched;
    };
    const Row rows[] = {{"one unchanged", false, {"GET /upd/lib/b.txt"}},
                        {"all unchanged", true, {}}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        TempFolder folder;
        WorkingFolder here(folder.Root());
        std::ofstream("a.bin", std::ios::binary) << SignedRelease::A;
        if (row.BUnchanged) {
            fs::create_directory("lib");
            std::ofstream("lib/b.txt", std::ios::binary) << SignedRelease::B;
        }
        const Outcome outcome = RunAgainst(GoodRelease(), SignedRelease::PublisherKey);
        std::vector<std::string> wire = ListAndSums;
        wire.insert(wire.end(), row.Fetched.begin(), row.Fetched.end());
        EXPECT_EQ(outcome.Wire, wire);
        EXPECT_EQ(FileContent("lib/b.txt"), SignedRelease::B);
        const std::vector<std::string> steps(outcome.Log.begin() + 10, outcome.Log.end());
        std::vector<std::string> expected = {"> a.bin is already up to date."};
        if (row.BUnchanged) {
            expected.push_back("> lib/b.txt is already up to date.");
        } else {
            expected.insert(expected.end(), {"> downloading lib/b.txt ....",
                                             "> lib/b.txt was written as 6 bytes."});
        }
        ASSERT_GE(steps.size(), expected.size() + 3);
        EXPECT_EQ(std::vector<std::string>(steps.begin(), steps.begin() + expected.size()),
                  expected);
        EXPECT_EQ(steps.back().substr(0, 11), "Log file - ");
    }
}

// A signed release is one whole: a run that would refuse one of its files (its way taken by a
// file, known before any request; an installed file without write permission, found as it is
// replaced) fails with the old set kept, never installing the release less that file.
TEST_F(SignedUpdateTest, AReleaseWithAFileTheRunWouldRefuseFailsAndKeepsTheOldSet) {
    struct Row {
        const char* Name;
        std::function<void()> Prepare;
        std::vector<std::string> Fetched;
        const char* Refused;
    };
    const Row rows[] = {
        {"a file where its folder would go",
         [] { std::ofstream("lib") << "a file"; },
         {},
         "lib/b.txt"},
        {"an installed file without write permission",
         [] { fs::permissions("a.bin", fs::perms::owner_read | fs::perms::group_read); },
         {"GET /upd/a.bin", "GET /upd/lib/b.txt"},
         "a.bin"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        TempFolder folder;
        WorkingFolder here(folder.Root());
        std::ofstream("a.bin") << "installed a";
        row.Prepare();
        const FolderSnapshot before = SnapshotOf(folder.Root(), PermissionView::ReadOnly);
        const Outcome outcome = RunAgainst(GoodRelease(), SignedRelease::PublisherKey);
        std::vector<std::string> wire = ListAndSums;
        wire.insert(wire.end(), row.Fetched.begin(), row.Fetched.end());
        EXPECT_EQ(outcome.Wire, wire);
        const std::string refused = row.Refused;
        ASSERT_GE(outcome.Log.size(), 2u);
        EXPECT_EQ(std::vector<std::string>(outcome.Log.end() - 2, outcome.Log.end()),
                  (std::vector<std::string>{"> " + refused + " was written as -1 bytes.",
                                            ">> Error while downloading " + refused + "."}));
        EXPECT_EQ(SnapshotOf(folder.Root(), PermissionView::ReadOnly), before);
        ASSERT_TRUE(outcome.Recorded.has_value());
        EXPECT_EQ(outcome.Recorded->Result, RunResult::Failed);
        EXPECT_EQ(outcome.Recorded->Failure.Step, RunStep::Entry);
        EXPECT_EQ(outcome.Recorded->Failure.Class, FailureClass::Name);
        EXPECT_EQ(outcome.Recorded->Failure.Entry, refused);
        EXPECT_FALSE(outcome.Recorded->ReleaseAfter.has_value());
        fs::permissions("a.bin", fs::perms::owner_all);
    }
}

} // namespace
