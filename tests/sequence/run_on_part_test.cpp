// A server that answers several ranges with one part from the first start to the file's end
// (as some object stores do), against a signed run holding the old file: what goes on the wire
// for a file of many changed stretches, and what is written.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>

#include "tests/support/block_maps.h"
#include "tests/support/file_content.h"
#include "tests/support/ranged_replies.h"
#include "tests/support/signed_folder.h"
#include "tests/support/signed_run.h"
#include "tests/support/temp_folder.h"
#include "tests/support/working_folder.h"

namespace {

// The Range of each request of /upd/new.bin ("" for none).
std::vector<std::string> RangesOfNewBin(const std::vector<RecordedRequest>& requests) {
    std::vector<std::string> ranges;
    for (const RecordedRequest& request : requests) {
        if (request.Target() == "/upd/new.bin") {
            const std::size_t at = request.Raw.find("\r\nRange: ");
            ranges.push_back(
                at == std::string::npos
                    ? ""
                    : request.Raw.substr(at + 9, request.Raw.find('\r', at + 2) - at - 9));
        }
    }
    return ranges;
}

// 3 MiB whose new version differs in one byte every 24 KiB: 128 stretches to fetch, more than
// one request asks for; signed with its block map.
struct SpreadRelease {
    std::string Old;
    std::map<std::string, std::string> Files;
};
SpreadRelease Spread(const std::filesystem::path& store) {
    const std::string old = GeneratedBytes(3u << 20, 7);
    std::string changed = old;
    for (std::size_t at = 1000; at < changed.size(); at += 24576) {
        changed[at] ^= 0x55;
    }
    return {old, SignedUpdate(store, {{"list.txt", "new.bin\n"}, {"new.bin", changed}},
                              {"", "", {"--zsync"}})};
}

// As some object stores answer several ranges: one part from the first start to the file's
// end; cut after that many bytes of it, when given.
Serve OnePartToTheEnd(const std::map<std::string, std::string>& files,
                      std::optional<std::size_t> cut = std::nullopt) {
    return [files, cut](const RecordedRequest& request) {
        const std::vector<ByteRange> ranges = AskedRanges(request);
        if (ranges.size() < 2) {
            return ServingRanges(files)(request);
        }
        const std::string& file = files.at(request.Target());
        const std::string span = std::to_string(ranges[0].First) + "-" +
                                 std::to_string(file.size() - 1) + "/" +
                                 std::to_string(file.size());
        const std::string part = file.substr(static_cast<std::size_t>(ranges[0].First));
        if (!cut) {
            return ScriptedReply::Of(HttpReply(206, part, {"Content-Range: bytes " + span}));
        }
        return ScriptedReply::Of("HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + span +
                                     "\r\nContent-Length: " + std::to_string(part.size()) +
                                     "\r\n\r\n" + part.substr(0, *cut),
                                 true);
    };
}

// A part that runs to the file's end is read once, through to the last stretch to fetch: one
// request for the whole file's 128 stretches. Cut within it, the stretches already written
// cannot be asked again as they were: the patch gives way to the whole file, asked once.
TEST(RunOnPart, OnePartToTheEndIsReadOnceThrough) {
    TempFolder store;
    const SpreadRelease release = Spread(store.Root());
    const std::string& changed = release.Files.at("/upd/new.bin");
    struct Row {
        const char* Name;
        std::optional<std::size_t> Cut;
        std::vector<bool> Ranged; // each request of new.bin: with a Range or not
    };
    const Row rows[] = {
        {"read through", std::nullopt, {true}},
        {"cut half-way", 1u << 20, {true, false}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        TempFolder folder;
        WorkingFolder here(folder.Root());
        std::ofstream("new.bin", std::ios::binary) << release.Old;
        const std::vector<std::string> asked =
            RangesOfNewBin(SignedRunServedBy(OnePartToTheEnd(release.Files, row.Cut)));
        std::vector<bool> ranged;
        for (const std::string& range : asked) {
            ranged.push_back(!range.empty());
        }
        EXPECT_EQ(ranged, row.Ranged);
        ASSERT_FALSE(asked.empty());
        EXPECT_EQ(std::count(asked[0].begin(), asked[0].end(), ','), 63); // 64 ranges asked
        EXPECT_TRUE(FileContent("new.bin") == changed);
    }
}

} // namespace
