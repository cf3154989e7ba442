// A signed run that finds the release it holds costs its signature beyond the list: every
// signing makes a new one, so the same one means the kept SHA256SUMS, checked with it as if
// fetched. A new release's SHA256SUMS comes as the patch from the held one where the publisher
// made it, else compressed, asked only if it changed; a kept copy that does not check out, or a
// server whose validators stay while its files change, is asked again, whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>

#include <sys/resource.h>

#include "sequence/sums_fetch.h"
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
    if (!target.starts_with("/upd/SHA256SUMS") || !files.contains(target)) {
        return UpdateFrom(request, files);
    }
    const std::string etag = "\"" + tag + target.substr(15) + "\"";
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

// The requests of SHA256SUMS, compressed or not, and of its signature, in order.
std::vector<std::string> SumsRequests(const RunSeen& run) {
    std::vector<std::string> requests;
    std::copy_if(
        run.Requests.begin(), run.Requests.end(), std::back_inserter(requests),
        [](const std::string& request) { return request.starts_with("GET /upd/SHA256SUMS"); });
    return requests;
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

TEST(UnchangedRelease, CostsTheSignatureBeyondTheList) {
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
    EXPECT_EQ(SumsRequests(again), std::vector<std::string>{"GET /upd/SHA256SUMS.sig"});
    // The check's echo, the list and the signature; SHA256SUMS alone is ten times that.
    EXPECT_LT(again.Received, list.size() + 1024) << "the first run received " << first.Received;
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
    std::vector<std::string> requests = SumsRequests(changed);
    ASSERT_EQ(requests.size(), 5u);
    EXPECT_TRUE(requests[1].starts_with("GET /upd/SHA256SUMS.from-")); // not published: 404
    requests.erase(requests.begin() + 1);
    EXPECT_EQ(requests,
              (std::vector<std::string>{"GET /upd/SHA256SUMS.sig", "GET /upd/SHA256SUMS.zst",
                                        "GET /upd/SHA256SUMS.sig", "GET /upd/SHA256SUMS"}));

    // A kept copy changed on disk is checked like a fetched one: refused, then asked again.
    std::ofstream("corvane-release.sums", std::ios::app) << "# a line of nobody's\n";
    const RunSeen tampered = RunAgainst(newer, "same");
    EXPECT_EQ(tampered.Result, RunResult::UpToDate);
    EXPECT_EQ(SumsRequests(tampered),
              (std::vector<std::string>{"GET /upd/SHA256SUMS.sig", "GET /upd/SHA256SUMS.sig",
                                        "GET /upd/SHA256SUMS"}));
}

// 120 text files of 4 KiB, each its own; in version 2, the first five have 1 KiB of new text.
Files TextRelease(const fs::path& folder, int version, const std::string& epoch,
                  std::vector<std::string> options) {
    Files content;
    std::string list;
    for (int i = 0; i < 120; ++i) {
        const std::string name = "data/f" + std::to_string(i) + ".txt";
        list += name + "\n";
        std::mt19937 words(static_cast<unsigned>(i));
        std::string text;
        while (text.size() < 4096) {
            text += std::to_string(words()) + (text.size() % 80 < 10 ? "\n" : " ");
        }
        if (version == 2 && i < 5) {
            std::mt19937 added(static_cast<unsigned>(1000 + i));
            std::string more;
            while (more.size() < 1024) {
                more += std::to_string(added()) + " ";
            }
            text.insert(2048, more);
        }
        content[name] = text;
    }
    content["list.txt"] = list;
    return SignedUpdate(folder, content, {epoch, "", std::move(options)});
}

// The bytes of the patches a run holding version 1 fetches for version 2.
std::uint64_t PatchBytes(const Files& release) {
    std::uint64_t bytes = 0;
    for (const auto& [name, body] : release) {
        if (name.starts_with("/upd/data/") && name.find(".from-") != std::string::npos) {
            bytes += body.size();
        }
    }
    return bytes;
}

// Five files of 120 changed: SHA256SUMS comes as the patch from the held one, and the run costs
// little more than the files' patches beyond the list.
TEST(UnchangedRelease, ANewReleaseCostsItsPatchesAndTheirLines) {
    TempFolder store;
    const Files older = TextRelease(store.Root() / "1", 1, "1780000000", {"--compress"});
    const Files newer = TextRelease(store.Root() / "2", 2, "1790000000",
                                    {"--compress", "--from", (store.Root() / "1").string()});
    TempFolder folder;
    WorkingFolder here(folder.Root());
    EXPECT_EQ(RunAgainst(older, "v1").Result, RunResult::Updated);
    const RunSeen next = RunAgainst(newer, "v2");
    EXPECT_EQ(next.Result, RunResult::Updated);
    EXPECT_EQ(FileContent("data/f3.txt"), newer.at("/upd/data/f3.txt"));
    const std::vector<std::string> sums = SumsRequests(next);
    ASSERT_EQ(sums.size(), 2u);
    EXPECT_TRUE(sums[1].starts_with("GET /upd/SHA256SUMS.from-"));
    const std::uint64_t patches = PatchBytes(newer);
    ASSERT_GT(patches, 2000u);
    const std::uint64_t beyond = next.Received - newer.at("/upd/list.txt").size();
    EXPECT_LE(beyond, patches * 3 / 2 + 1024)
        << "patches " << patches << ", SHA256SUMS.zst " << newer.at("/upd/SHA256SUMS.zst").size();
    RecordProperty("beyond_list", static_cast<int>(beyond));
    RecordProperty("patches", static_cast<int>(patches));
}

// SHA256SUMS's ways each cut on every try: a cut patch or SHA256SUMS.zst falls to the next way
// as a missing one does, and only a cut plain file fails the run.
TEST(UnchangedRelease, ACutWayOfSha256SumsFallsToTheNext) {
    TempFolder store;
    const Files older = TextRelease(store.Root() / "1", 1, "1780000000", {"--compress"});
    const Files newer = TextRelease(store.Root() / "2", 2, "1790000000",
                                    {"--compress", "--from", (store.Root() / "1").string()});
    const std::string patch = "/upd/" + SumsPatchName(older.at("/upd/SHA256SUMS"));
    ASSERT_TRUE(newer.contains(patch));
    const std::string compressed = "/upd/SHA256SUMS.zst";
    const std::string plain = "/upd/SHA256SUMS";
    struct Row {
        std::set<std::string> Cut;
        RunResult Result;
        std::string Last; // the last of SHA256SUMS's ways asked
    };
    const Row rows[] = {
        {{patch}, RunResult::Updated, compressed},
        {{patch, compressed}, RunResult::Updated, plain},
        {{patch, compressed, plain}, RunResult::Failed, plain},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Last + " " + std::to_string(row.Cut.size()));
        TempFolder folder;
        WorkingFolder here(folder.Root());
        ASSERT_EQ(RunAgainst(older, "v1").Result, RunResult::Updated);
        ScriptServer server([&](const RecordedRequest& request) {
            const std::string target = request.Target();
            if (!row.Cut.contains(target)) {
                return UpdateFrom(request, newer);
            }
            const std::string whole = HttpReply(200, newer.at(target));
            return ScriptedReply::Of(whole.substr(0, whole.size() - newer.at(target).size() / 2),
                                     true);
        });
        RecordingWindow window;
        RunOptions options = NoPacing();
        options.LoadTrustAnchor = [] { return TestKeyAnchor(); };
        TUpdateRun run(window, options);
        run.FormCreate({server.Url("/upd/list.txt")});
        ASSERT_TRUE(window.Drive(run));
        EXPECT_EQ(run.Result(), row.Result);
        std::vector<std::string> ways;
        for (const RecordedRequest& request : server.Requests()) {
            if (request.Target().starts_with("/upd/SHA256SUMS") &&
                !request.Target().ends_with(".sig")) {
                ways.push_back(request.Target());
            }
        }
        ASSERT_FALSE(ways.empty());
        EXPECT_EQ(ways.back(), row.Last);
        // Each cut way was asked again before the next was tried.
        for (const std::string& cut : row.Cut) {
            EXPECT_EQ(std::count(ways.begin(), ways.end(), cut), 1 + RetryPlan::MaxRetries) << cut;
        }
        if (row.Result == RunResult::Failed) {
            EXPECT_EQ(run.Outcome().Step, RunStep::Signature);
            EXPECT_EQ(run.Outcome().Class, FailureClass::Cut);
        } else {
            EXPECT_TRUE(FileContent("data/f3.txt") == newer.at("/upd/data/f3.txt"));
        }
    }
}

// A release of more files than the run may hold open (43,000 in 300 folders when
// CORVANE_MANY_FILES says so; 2,000 against a limit of 512 open files by default, which keeps
// the test short: every file is made durable on its own): its SHA256SUMS is signed and
// checked, every file waits and is installed, and a second run finds the release held for the
// signature's bytes.
TEST(ManyFiles, AReleaseOfMoreFilesThanMayBeOpenInstalls) {
    const char* asked = std::getenv("CORVANE_MANY_FILES");
    const int count = asked != nullptr ? std::atoi(asked) : 2000;
    if (asked == nullptr) {
        const rlimit limit{512, 512};
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
    }
    TempFolder store;
    Files content;
    std::string list;
    for (int i = 0; i < count; ++i) {
        const std::string name =
            "pkg/d" + std::to_string(i % 300) + "/file" + std::to_string(i) + ".js";
        list += name + "\n";
        content[name] = "module.exports = " + std::to_string(i) + ";\n";
    }
    content["list.txt"] = list;
    const Files release = SignedUpdate(store.Root(), content, {"1780000000", "", {}});
    TempFolder folder;
    WorkingFolder here(folder.Root());
    EXPECT_EQ(RunAgainst(release, "v1").Result, RunResult::Updated);
    EXPECT_EQ(FileContent("pkg/d0/file0.js"), "module.exports = 0;\n");
    const std::string last = std::to_string(count - 1);
    EXPECT_EQ(FileContent("pkg/d" + std::to_string((count - 1) % 300) + "/file" + last + ".js"),
              "module.exports = " + last + ";\n");
    const RunSeen again = RunAgainst(release, "v1");
    EXPECT_EQ(again.Result, RunResult::UpToDate);
    EXPECT_LT(again.Received, list.size() + 1024);
    RecordProperty("sums_bytes", static_cast<int>(release.at("/upd/SHA256SUMS").size()));
}

} // namespace
