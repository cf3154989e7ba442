// A signed entry with a block map, run in this process against a scripted server that serves
// ranges as a web server does: what goes on the wire (each Range exactly) and what is written,
// when the old file is there and when patching does not work out.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "encoding/hex.h"
#include "http/byte_ranges.h"
#include "platform/crypto.h"
#include "tests/support/block_maps.h"
#include "tests/support/file_content.h"
#include "tests/support/folder_snapshot.h"
#include "tests/support/no_pacing.h"
#include "tests/support/ranged_replies.h"
#include "tests/support/recording_window.h"
#include "tests/support/signed_release.h"
#include "tests/support/signed_run.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_key.h"
#include "tests/support/update_script.h"
#include "tests/support/working_folder.h"

namespace {

using Serve = std::function<ScriptedReply(const RecordedRequest&)>;

std::map<std::string, std::string> PairRelease() {
    return {{"/upd/list.txt", "new.bin\n"},
            {"/upd/new.bin", PairNew()},
            {"/upd/new.bin.zsync", std::string(PairMap)},
            {"/upd/SHA256SUMS", std::string(PairSums)},
            {"/upd/SHA256SUMS.sig", std::string(PairSumsSignature)}};
}

struct Outcome {
    std::vector<std::string> Wire;   // method and target of each request
    std::vector<std::string> Ranges; // the Range of each request of new.bin ("" for none)
};

Outcome RunServedBy(const Serve& serve) {
    Outcome outcome;
    for (const RecordedRequest& request : SignedRunServedBy(serve)) {
        outcome.Wire.push_back(request.Method() + " " + request.Target());
        if (request.Target() == "/upd/new.bin") {
            const std::size_t at = request.Raw.find("\r\nRange: ");
            outcome.Ranges.push_back(
                at == std::string::npos
                    ? ""
                    : request.Raw.substr(at + 9, request.Raw.find('\r', at + 2) - at - 9));
        }
    }
    return outcome;
}

const std::vector<std::string> Head = {"TRACE /upd", "GET /upd/list.txt", "GET /upd/SHA256SUMS.sig",
                                       "GET /upd/SHA256SUMS.zst", "GET /upd/SHA256SUMS"};

std::vector<std::string> Then(std::vector<std::string> requests) {
    requests.insert(requests.begin(), Head.begin(), Head.end());
    return requests;
}

class PatchedUpdateTest : public testing::Test {
protected:
    TempFolder Folder;
    WorkingFolder Here{Folder.Root()};
};

// The old file's blocks are copied; the two overwritten blocks and the one with the insertion,
// and only those, come in one ranged request.
TEST_F(PatchedUpdateTest, OnlyTheMissingBlocksAreAskedFor) {
    std::ofstream("new.bin", std::ios::binary) << PairOld();
    const Outcome outcome = RunServedBy(ServingRanges(PairRelease()));
    EXPECT_EQ(outcome.Wire, Then({"GET /upd/new.bin.zsync", "GET /upd/new.bin"}));
    EXPECT_EQ(outcome.Ranges, std::vector<std::string>{"bytes=18432-22527,38912-40959"});
    EXPECT_TRUE(FileContent("new.bin") == PairNew());
}

// Every way patching does not work out ends with the whole file, and the run completes.
TEST_F(PatchedUpdateTest, OtherwiseTheWholeFile) {
    struct Row {
        const char* Name;
        bool OldFile;
        Serve Serving;
        std::vector<std::string> Wire;
        std::vector<std::string> Ranges;
    };
    auto alteredMap = PairRelease();
    alteredMap["/upd/new.bin.zsync"].back() ^= 1;
    const Row rows[] = {
        {"no old file", false, ServingRanges(PairRelease()), Then({"GET /upd/new.bin"}), {""}},
        {"a map that does not match its line",
         true,
         ServingRanges(alteredMap),
         Then({"GET /upd/new.bin.zsync", "GET /upd/new.bin"}),
         {""}},
        {"a 206 that is not what was asked",
         true,
         [](const RecordedRequest& request) {
             if (AskedRanges(request).empty()) {
                 return ServingRanges(PairRelease())(request);
             }
             return RangedReply(PairNew(), {{1000, 1999}});
         },
         Then({"GET /upd/new.bin.zsync", "GET /upd/new.bin", "GET /upd/new.bin"}),
         {"bytes=18432-22527,38912-40959", ""}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        TempFolder folder;
        WorkingFolder here(folder.Root());
        if (row.OldFile) {
            std::ofstream("new.bin", std::ios::binary) << PairOld();
        }
        const Outcome outcome = RunServedBy(row.Serving);
        EXPECT_EQ(outcome.Wire, row.Wire);
        EXPECT_EQ(outcome.Ranges, row.Ranges);
        EXPECT_TRUE(FileContent("new.bin") == PairNew());
    }
}

// Servers that serve one range only, each their own way: what came is kept and the rest asked
// one range per request; a whole file sent instead is taken as the whole file.
TEST_F(PatchedUpdateTest, RangesAsServersServeThem) {
    const std::string both = "bytes=18432-22527,38912-40959";
    // Several ranges answered by how, one range as a web server does.
    const auto servingOne = [](std::function<ScriptedReply(const std::vector<ByteRange>&)> how) {
        return [how](const RecordedRequest& request) {
            const std::vector<ByteRange> ranges = AskedRanges(request);
            return ranges.size() < 2 ? ServingRanges(PairRelease())(request) : how(ranges);
        };
    };
    struct Row {
        const char* Name;
        Serve Serving;
        std::vector<std::string> Ranges; // of each request of new.bin
    };
    const Row rows[] = {
        {"several ranges refused with 416",
         servingOne([](const std::vector<ByteRange>&) {
             return ScriptedReply::Of(HttpReply(416, "", {"Content-Range: bytes */65536"}));
         }),
         {both, "bytes=18432-22527", "bytes=38912-40959"}},
        {"the first range only",
         servingOne([](const std::vector<ByteRange>& ranges) {
             return RangedReply(PairNew(), {ranges[0]});
         }),
         {both, "bytes=38912-40959"}},
        {"from the first start to the end: read through to the last range",
         servingOne([](const std::vector<ByteRange>& ranges) {
             return RangedReply(PairNew(), {{ranges[0].First, OpenEnd}});
         }),
         {both}},
        {"Range ignored: the whole file",
         [](const RecordedRequest& request) { return UpdateFrom(request, PairRelease()); },
         {both}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        TempFolder folder;
        WorkingFolder here(folder.Root());
        std::ofstream("new.bin", std::ios::binary) << PairOld();
        const Outcome outcome = RunServedBy(row.Serving);
        std::vector<std::string> wire = {"GET /upd/new.bin.zsync"};
        wire.insert(wire.end(), row.Ranges.size(), "GET /upd/new.bin");
        EXPECT_EQ(outcome.Wire, Then(wire));
        EXPECT_EQ(outcome.Ranges, row.Ranges);
        EXPECT_TRUE(FileContent("new.bin") == PairNew());
    }
}

// An installed file with another hard link elsewhere may be another's file: it is not read for a
// patch (whose requests would tell which of the publisher's blocks it holds), and the whole file
// is fetched; the file elsewhere stays as it was.
TEST_F(PatchedUpdateTest, AHardLinkAtTheNameIsNoInstalledFile) {
    TempFolder elsewhere;
    std::ofstream(elsewhere.Path("secret.bin"), std::ios::binary) << PairOld();
    std::filesystem::create_hard_link(elsewhere.Path("secret.bin"), "new.bin");
    const Outcome outcome = RunServedBy(ServingRanges(PairRelease()));
    EXPECT_EQ(outcome.Wire, Then({"GET /upd/new.bin"}));
    EXPECT_TRUE(FileContent("new.bin") == PairNew());
    EXPECT_TRUE(FileContent(elsewhere.Path("secret.bin")) == PairOld());
}

// Where a run keeps the start of new.bin when its body stays cut short.
std::string KeptStartOfNew() {
    const std::unique_ptr<Sha256> hash = Sha256::Start();
    hash->Add(PairNew());
    return "corvane-partial/" + LowerHexOf(hash->Finish());
}

// A signed file still cut short when its tries are spent is kept; the next run goes on from
// there with one ranged request, and a complete run keeps nothing. The failed run changes
// nothing else.
TEST_F(PatchedUpdateTest, ACutFileGoesOnInTheNextRun) {
    const std::string file = PairNew();
    constexpr std::size_t Cut = 30000;
    std::ofstream("other.txt") << "installed";
    FolderSnapshot before = SnapshotOf(Folder.Root());
    const Outcome cut = RunServedBy([&](const RecordedRequest& request) {
        if (request.Target() != "/upd/new.bin") {
            return UpdateFrom(request, PairRelease());
        }
        return ScriptedReply::Of("HTTP/1.1 200 OK\r\nContent-Length: " +
                                     std::to_string(file.size()) + "\r\n\r\n" + file.substr(0, Cut),
                                 true);
    });
    EXPECT_EQ(cut.Wire, Then({"GET /upd/new.bin", "GET /upd/new.bin", "GET /upd/new.bin",
                              "GET /upd/new.bin"}));
    EXPECT_EQ(cut.Ranges,
              (std::vector<std::string>{"", "bytes=30000-", "bytes=30000-", "bytes=30000-"}));
    EXPECT_TRUE(FileContent(KeptStartOfNew()) == file.substr(0, Cut));
    FolderSnapshot after = SnapshotOf(Folder.Root());
    after.erase("corvane-partial");
    after.erase(KeptStartOfNew());
    EXPECT_EQ(after, before);

    const Outcome resumed = RunServedBy(ServingRanges(PairRelease()));
    EXPECT_EQ(resumed.Wire, Then({"GET /upd/new.bin"}));
    EXPECT_EQ(resumed.Ranges, std::vector<std::string>{"bytes=30000-"});
    EXPECT_TRUE(FileContent("new.bin") == file);
    EXPECT_FALSE(std::filesystem::exists("corvane-partial"));
}

// A kept start that is not the file's (changed on disk, or the server's file changed) fails
// the hash after the resume: the whole file is fetched once more, and installed.
TEST_F(PatchedUpdateTest, AKeptStartThatDoesNotMatchCostsOneWholeFetch) {
    std::filesystem::create_directory("corvane-partial");
    std::ofstream(KeptStartOfNew(), std::ios::binary) << std::string(30000, 'x');
    const Outcome outcome = RunServedBy(ServingRanges(PairRelease()));
    EXPECT_EQ(outcome.Wire, Then({"GET /upd/new.bin", "GET /upd/new.bin"}));
    EXPECT_EQ(outcome.Ranges, (std::vector<std::string>{"bytes=30000-", ""}));
    EXPECT_TRUE(FileContent("new.bin") == PairNew());
}

// At the start, kept files the release does not list go; one it lists stays through a run that
// fails for another reason.
TEST_F(PatchedUpdateTest, KeptStartsOfOtherReleasesGo) {
    std::filesystem::create_directory("corvane-partial");
    const std::string other = "corvane-partial/" + std::string(64, '0');
    std::ofstream(other) << "an older release's start";
    std::ofstream(KeptStartOfNew(), std::ios::binary) << PairNew().substr(0, 1000);
    const Outcome outcome = RunServedBy([](const RecordedRequest& request) {
        if (request.Target() == "/upd/new.bin") {
            return ScriptedReply::Of(HttpReply(404, "gone"));
        }
        return UpdateFrom(request, PairRelease());
    });
    EXPECT_EQ(outcome.Ranges, std::vector<std::string>{"bytes=1000-"});
    EXPECT_FALSE(std::filesystem::exists(other));
    EXPECT_TRUE(FileContent(KeptStartOfNew()) == PairNew().substr(0, 1000));
}

} // namespace
