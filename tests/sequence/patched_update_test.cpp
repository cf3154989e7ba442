// A signed entry with a block map, run in this process against a scripted server that serves
// ranges as a web server does: what goes on the wire (each Range exactly) and what is written,
// when the old file is there and when patching does not work out.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "http/byte_ranges.h"
#include "tests/support/block_maps.h"
#include "tests/support/file_content.h"
#include "tests/support/no_pacing.h"
#include "tests/support/recording_window.h"
#include "tests/support/signed_release.h"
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

// The Range header's spans, "bytes=A-B,C-D"; empty when there is none.
std::vector<ByteRange> AskedRanges(const RecordedRequest& request) {
    const std::size_t at = request.Raw.find("\r\nRange: bytes=");
    std::vector<ByteRange> ranges;
    if (at == std::string::npos) {
        return ranges;
    }
    std::istringstream value(request.Raw.substr(at + 15, request.Raw.find('\r', at + 2) - at - 15));
    for (std::string span; std::getline(value, span, ',');) {
        const std::size_t dash = span.find('-');
        ranges.push_back({std::stoull(span.substr(0, dash)), std::stoull(span.substr(dash + 1))});
    }
    return ranges;
}

// As nginx answers: one range in a plain 206, several in multipart/byteranges.
ScriptedReply RangedReply(const std::string& file, const std::vector<ByteRange>& ranges) {
    const std::string complete = "/" + std::to_string(file.size());
    const auto span = [&](const ByteRange& range) {
        return "bytes " + std::to_string(range.First) + "-" + std::to_string(range.Last) + complete;
    };
    const auto bytes = [&](const ByteRange& range) {
        return file.substr(static_cast<std::size_t>(range.First),
                           static_cast<std::size_t>(range.Size()));
    };
    if (ranges.size() == 1) {
        return ScriptedReply::Of(
            HttpReply(206, bytes(ranges[0]), {"Content-Range: " + span(ranges[0])}));
    }
    std::string body;
    for (const ByteRange& range : ranges) {
        body += "\r\n--00000000000000000001\r\nContent-Type: application/octet-stream\r\n"
                "Content-Range: " +
                span(range) + "\r\n\r\n" + bytes(range);
    }
    body += "\r\n--00000000000000000001--\r\n";
    return ScriptedReply::Of(HttpReply(
        206, body, {"Content-Type: multipart/byteranges; boundary=00000000000000000001"}));
}

Serve ServingRanges(const std::map<std::string, std::string>& files) {
    return [files](const RecordedRequest& request) {
        const std::vector<ByteRange> ranges = AskedRanges(request);
        const auto found = files.find(request.Target());
        if (ranges.empty() || found == files.end()) {
            return UpdateFrom(request, files);
        }
        return RangedReply(found->second, ranges);
    };
}

struct Outcome {
    std::vector<std::string> Wire;   // method and target of each request
    std::vector<std::string> Ranges; // the Range of each request of new.bin ("" for none)
};

Outcome RunServedBy(const Serve& serve) {
    ScriptServer server(serve);
    RecordingWindow window;
    RunOptions options = NoPacing();
    options.LoadTrustAnchor = [] { return TestKeyAnchor(); };
    TUpdateRun run(window, options);
    run.FormCreate({server.Url("/upd/list.txt")});
    EXPECT_TRUE(window.Drive(run));
    Outcome outcome{RequestLines(server), {}};
    for (const RecordedRequest& request : server.Requests()) {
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

const std::vector<std::string> Head = {"TRACE /upd", "GET /upd/list.txt", "GET /upd/SHA256SUMS",
                                       "GET /upd/SHA256SUMS.sig"};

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
        {"ranges ignored",
         true,
         [](const RecordedRequest& request) { return UpdateFrom(request, PairRelease()); },
         Then({"GET /upd/new.bin.zsync", "GET /upd/new.bin", "GET /upd/new.bin"}),
         {"bytes=18432-22527,38912-40959", ""}},
        {"a map that does not match its line",
         true,
         ServingRanges(alteredMap),
         Then({"GET /upd/new.bin.zsync", "GET /upd/new.bin"}),
         {""}},
        {"a range missing from the reply",
         true,
         [](const RecordedRequest& request) {
             const std::vector<ByteRange> ranges = AskedRanges(request);
             if (ranges.size() < 2) {
                 return ServingRanges(PairRelease())(request);
             }
             return RangedReply(PairNew(), {ranges[0]});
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

} // namespace
