// A signed run that finds the release it holds asks for SHA256SUMS only if it changed: with a
// server that keeps validators, nothing changed costs an empty reply and the signature beyond
// the list. A kept copy is checked as if fetched with the signature fetched anew, and a server
// whose validators stay while its files change is asked again, whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "tests/support/file_content.h"
#include "tests/support/no_pacing.h"
#include "tests/support/recording_window.h"
#include "tests/support/signed_folder.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_key.h"
#include "tests/support/update_script.h"
#include "tests/support/working_folder.h"

namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;

// Serves files, SHA256SUMS and its signature with an ETag each (tag names the version) and a
// 304 to a request that names it.
ScriptedReply WithTags(const RecordedRequest& request, const Files& files, const std::string& tag) {
    const std::string& target = request.Target();
    if (target != "/upd/SHA256SUMS" && target != "/upd/SHA256SUMS.sig") {
        return UpdateFrom(request, files);
    }
    const std::string etag = "\"" + tag + (target.ends_with(".sig") ? "-sig" : "-sums") + "\"";
    if (request.Raw.find("\r\nIf-None-Match: " + etag + "\r\n") != std::string::npos) {
        return ScriptedReply::Of(HttpReply(304, "", {"ETag: " + etag}));
    }
    return ScriptedReply::Of(HttpReply(200, files.at(target), {"ETag: " + etag}));
}

struct RunSeen {
    std::vector<std::string> Requests; // method, target and the status answered
    std::vector<std::string> Conditions;
    std::uint64_t Received = 0;
    RunResult Result = RunResult::Failed;
};

RunSeen RunAgainst(const Files& files, const std::string& tag) {
    ScriptServer server(
        [&](const RecordedRequest& request) { return WithTags(request, files, tag); });
    RecordingWindow window;
    RunOptions options = NoPacing();
    options.LoadTrustAnchor = [] { return TestKeyAnchor(); };
    TUpdateRun run(window, options);
    run.FormCreate({server.Url("/upd/list.txt")});
    EXPECT_TRUE(window.Drive(run));
    RunSeen result;
    for (const RecordedRequest& request : server.Requests()) {
        result.Requests.push_back(request.Method() + " " + request.Target());
        if (const std::size_t at = request.Raw.find("\r\nIf-None-Match: ");
            at != std::string::npos) {
            result.Conditions.push_back(request.Target());
        }
    }
    result.Received = run.Http->ReceivedBytes();
    result.Result = run.Result();
    return result;
}

Files Release(const fs::path& folder, const std::string& version, const std::string& epoch) {
    Files content;
    std::string list;
    for (int i = 0; i < 120; ++i) {
        const std::string name = "data/f" + std::to_string(i) + ".txt";
        list += name + "\n";
        content[name] = "file " + std::to_string(i) + " of " + version;
    }
    content["list.txt"] = list;
    return SignedUpdate(folder, content, {epoch, "", {}});
}

TEST(UnchangedRelease, CostsAnEmptyReplyAndTheSignatureBeyondTheList) {
    TempFolder store;
    const Files release = Release(store.Root(), "1.0", "1780000000");
    const std::string& list = release.at("/upd/list.txt");
    ASSERT_GT(release.at("/upd/SHA256SUMS").size(), 10000u);
    TempFolder folder;
    WorkingFolder here(folder.Root());
    const RunSeen first = RunAgainst(release, "v1");
    EXPECT_EQ(first.Result, RunResult::Updated);
    EXPECT_TRUE(first.Conditions.empty()); // nothing kept yet

    const RunSeen again = RunAgainst(release, "v1");
    EXPECT_EQ(again.Result, RunResult::UpToDate);
    EXPECT_EQ(again.Conditions, std::vector<std::string>{"/upd/SHA256SUMS"});
    // The check's echo, the list, a reply without a body and the signature; SHA256SUMS alone
    // is ten times that.
    EXPECT_LT(again.Received, list.size() + 2048) << "the first run received " << first.Received;
    RecordProperty("beyond_list", static_cast<int>(again.Received - list.size()));
    EXPECT_EQ(FileContent("data/f7.txt"), "file 7 of 1.0");
}

TEST(UnchangedRelease, AKeptCopyThatNoLongerFitsIsAskedForAgainWhole) {
    TempFolder store;
    const Files older = Release(store.Root() / "1", "1.0", "1780000000");
    const Files newer = Release(store.Root() / "2", "2.0", "1790000000");
    TempFolder folder;
    WorkingFolder here(folder.Root());
    EXPECT_EQ(RunAgainst(older, "same").Result, RunResult::Updated);
    // The server's tags stay while its files change: the kept copy does not fit the new list.
    const RunSeen changed = RunAgainst(newer, "same");
    EXPECT_EQ(changed.Result, RunResult::Updated);
    EXPECT_EQ(FileContent("data/f7.txt"), "file 7 of 2.0");
    EXPECT_EQ(std::count(changed.Requests.begin(), changed.Requests.end(), "GET /upd/SHA256SUMS"),
              2);

    // A kept copy changed on disk is checked like a fetched one: refused, then asked again.
    std::ofstream("corvane-release.sums", std::ios::app) << "# a line of nobody's\n";
    const RunSeen tampered = RunAgainst(newer, "same");
    EXPECT_EQ(tampered.Result, RunResult::UpToDate);
    EXPECT_EQ(std::count(tampered.Requests.begin(), tampered.Requests.end(), "GET /upd/SHA256SUMS"),
              2);
}

} // namespace
