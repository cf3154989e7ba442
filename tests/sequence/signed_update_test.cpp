// Signed updates, run in this process against a scripted server: what goes on the wire, what
// is written, what is opened and what is logged, for a good release and every way it can be
// refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "tests/support/file_content.h"
#include "tests/support/folder_snapshot.h"
#include "tests/support/no_pacing.h"
#include "tests/support/recording_window.h"
#include "tests/support/signed_release.h"
#include "tests/support/temp_folder.h"
#include "tests/support/update_script.h"
#include "tests/support/working_folder.h"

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
                                              "GET /upd/SHA256SUMS", "GET /upd/SHA256SUMS.sig"};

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
         {"TRACE /upd", "GET /upd/list.txt", "GET /upd/SHA256SUMS"},
         listRefused},
        {"signature missing", without("/upd/SHA256SUMS.sig"), ListAndSums, listRefused},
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
         with("/upd/SHA256SUMS", SignedRelease::Sums + std::string(1024 * 1024, '\n')),
         {"TRACE /upd", "GET /upd/list.txt", "GET /upd/SHA256SUMS"},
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

} // namespace
