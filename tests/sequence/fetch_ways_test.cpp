// The ways a signed run fetches a changed file, cheapest first: a patch against the installed
// release, the block map, NAME.zst, then NAME. Each way that does not work out goes on to the
// next; the file written is the signed one every time. Releases are made by sign-update.sh and
// served by a scripted server: what goes on the wire is exact.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/fault_point.h"
#include "tests/support/block_maps.h"
#include "tests/support/file_content.h"
#include "tests/support/folder_snapshot.h"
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
using Serve = std::function<ScriptedReply(const RecordedRequest&)>;

// 1.5 MiB that compresses well, and the same with a few bytes changed and some inserted.
std::string OldApp() {
    std::string text;
    for (int i = 0; text.size() < 1536 * 1024; ++i) {
        text += "record " + std::to_string(i * 7919 % 100003) + " of the old release\n";
    }
    return text;
}
std::string NewApp() {
    std::string text = OldApp();
    text.replace(1000, 9, "CHANGED!!");
    text.insert(700000, GeneratedBytes(300, 3));
    return text;
}

struct Release {
    Files Served;
    std::string PatchName; // app.bin.from-...zst
};

// The new release signed with a patch from the old one, block maps and compressed files.
Release MakeRelease(const fs::path& root) {
    const fs::path old = root / "old";
    fs::create_directories(old);
    std::ofstream(old / "app.bin", std::ios::binary) << OldApp();
    SigningTime options;
    options.Options = {"--zsync", "--compress", "--from", old.string()};
    Release release;
    release.Served =
        SignedUpdate(root / "new", {{"list.txt", "app.bin\n"}, {"app.bin", NewApp()}}, options);
    for (const auto& [target, body] : release.Served) {
        if (target.find(".from-") != std::string::npos) {
            release.PatchName = target;
        }
    }
    return release;
}

// The requests of app.bin and its ways, in order.
std::vector<std::string> RunServedBy(const Serve& serve) {
    std::vector<std::string> app;
    for (const RecordedRequest& request : SignedRunServedBy(serve)) {
        if (request.Target().starts_with("/upd/app.bin")) {
            app.push_back(request.Target());
        }
    }
    return app;
}

class FetchWaysTest : public testing::Test {
protected:
    static void SetUpTestSuite() { Made = new Release(MakeRelease(Store->Root())); }
    static void TearDownTestSuite() {
        delete Made;
        Made = nullptr;
    }
    static inline TempFolder* Store = new TempFolder();
    static inline Release* Made = nullptr;
};

TEST_F(FetchWaysTest, TheReleaseHasEveryWay) {
    EXPECT_FALSE(Made->PatchName.empty());
    EXPECT_TRUE(Made->Served.count("/upd/app.bin.zst"));
    EXPECT_TRUE(Made->Served.count("/upd/app.bin.zsync"));
    EXPECT_NE(Made->Served.at("/upd/SHA256SUMS").find("# corvane size "), std::string::npos);
}

// Each row spoils the ways before one; the run falls through to it and writes the new file.
TEST_F(FetchWaysTest, EachWayFallsThroughToTheNext) {
    const std::string patch = Made->PatchName;
    const auto spoiled = [](Files files, const std::string& target, std::string body) {
        files[target] = std::move(body);
        return files;
    };
    const auto truncated = [](const std::string& body) { return body.substr(0, body.size() / 2); };
    struct Row {
        const char* Name;
        std::string Installed;
        Files Served;
        std::vector<std::string> Requests; // of app.bin and its ways, in order
    };
    const Files& good = Made->Served;
    const std::string zst = "/upd/app.bin.zst";
    const std::string map = "/upd/app.bin.zsync";
    const std::string whole = "/upd/app.bin";
    const std::vector<Row> rows = {
        {"the patch from the installed release", OldApp(), good, {patch}},
        {"no installed file: no patch, no map", "", good, {zst}},
        {"another installed version: its map, then NAME.zst, cheaper than the ranges",
         OldApp().substr(0, 900000) + "other",
         good,
         {map, zst}},
        {"an installed version a byte away: its map and the ranges, cheaper than NAME.zst",
         [] {
             std::string near = NewApp();
             near[500000] ^= 1;
             return near;
         }(),
         good,
         {map, whole}},
        {"a patch that decodes to other bytes",
         OldApp(),
         spoiled(good, patch, good.at(zst)),
         {patch, map, whole}},
        {"a patch cut short",
         OldApp(),
         spoiled(good, patch, truncated(good.at(patch))),
         {patch, map, whole}},
        {"a compressed file cut short",
         "",
         spoiled(good, zst, truncated(good.at(zst))),
         {zst, whole}},
        {"a compressed file over its signed size",
         "",
         spoiled(good, zst, good.at(zst) + std::string(100, 'x')),
         {zst, whole}},
        {"an unusable map, then the compressed file",
         OldApp().substr(0, 900000) + "other",
         spoiled(good, map, "not a map"),
         {map, zst}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        TempFolder folder;
        WorkingFolder here(folder.Root());
        if (!row.Installed.empty()) {
            std::ofstream("app.bin", std::ios::binary) << row.Installed;
        }
        const Files served = row.Served;
        const std::vector<std::string> requests = RunServedBy(
            [&served](const RecordedRequest& request) { return UpdateFrom(request, served); });
        std::vector<std::string> wanted = row.Requests;
        EXPECT_EQ(requests, wanted);
        EXPECT_TRUE(FileContent("app.bin") == NewApp());
    }
}

// A block map that alone costs what NAME.zst does is never asked for.
TEST(CheapestWay, AMapDearerThanTheCompressedFileIsNotAsked) {
    TempFolder store;
    SigningTime options;
    options.Options = {"--zsync", "--compress"};
    const Files served = SignedUpdate(
        store.Root(), {{"list.txt", "app.bin\n"}, {"app.bin", std::string(2 << 20, 'z')}}, options);
    ASSERT_LT(served.at("/upd/app.bin.zst").size(), served.at("/upd/app.bin.zsync").size());
    TempFolder folder;
    WorkingFolder here(folder.Root());
    std::ofstream("app.bin", std::ios::binary) << std::string(1 << 20, 'y');
    EXPECT_EQ(RunServedBy([&served](const RecordedRequest& request) {
                  return UpdateFrom(request, served);
              }),
              std::vector<std::string>{"/upd/app.bin.zst"});
    EXPECT_EQ(FileContent("app.bin"), std::string(2 << 20, 'z'));
}

// One signed run in this process against a scripted server serving files: what it opened.
std::vector<std::string> RunSignedAgainst(const Files& files) {
    ScriptServer server([&](const RecordedRequest& request) { return UpdateFrom(request, files); });
    RecordingWindow window;
    std::vector<std::string> opened;
    RunOptions options = NoPacing(&opened);
    options.LoadTrustAnchor = [] { return TestKeyAnchor(); };
    TUpdateRun run(window, options);
    run.FormCreate({server.Url("/upd/list.txt")});
    EXPECT_TRUE(window.Drive(run));
    for (const RecordedRequest& request : server.Requests()) {
        EXPECT_NE(request.Target(), "/upd/app.exe"); // an unchanged file is never fetched
    }
    return opened;
}

// An application that exits to be updated is started again whether or not its file changed:
// a signed run that finds it up to date opens it, its bytes being the signed ones.
TEST(SignedOpening, AnUpToDateFirstEntryIsOpenedToo) {
    TempFolder publisher;
    const Files release = SignedUpdate(publisher.Root(), {{"list.txt", "app.exe data.bin"},
                                                          {"app.exe", "the application"},
                                                          {"data.bin", "its data, new"}});
    TempFolder installed;
    WorkingFolder here(installed.Root());
    std::ofstream("app.exe", std::ios::binary) << "the application";
    std::ofstream("data.bin", std::ios::binary) << "its data, old";
    for (const char* run : {"data.bin changed", "nothing changed"}) {
        SCOPED_TRACE(run);
        EXPECT_EQ(RunSignedAgainst(release), std::vector<std::string>{"app.exe"});
        EXPECT_EQ(FileContent("data.bin"), "its data, new");
    }
}

// Fails the first change made once old.dll has gone, once.
bool FailOnceOldDllIsGone() {
    static bool failed = false;
    if (!failed && !fs::exists("old.dll")) {
        failed = true;
        return false;
    }
    return true;
}

// A file the installed release put here that the next one no longer lists goes with the
// update, when it still holds that release's bytes; it comes back when the run fails. Nothing
// else is ever removed.
TEST(DroppedFiles, GoWithTheReleaseAndComeBackWhenItFails) {
    TempFolder publisher;
    const Files first = SignedUpdate(publisher.Path("1"),
                                     {{"list.txt", "app.bin old.dll notes.txt lib/gone.dll"},
                                      {"app.bin", "app 1"},
                                      {"old.dll", "old"},
                                      {"notes.txt", "notes"},
                                      {"lib/gone.dll", "gone"}},
                                     {"1780000000", "", {}});
    const Files second =
        SignedUpdate(publisher.Path("2"), {{"list.txt", "app.bin"}, {"app.bin", "app 2"}},
                     {"1790000000", "", {}});
    for (const bool failing : {true, false}) {
        SCOPED_TRACE(failing ? "the run fails after the removal" : "the run completes");
        TempFolder installed;
        WorkingFolder here(installed.Root());
        RunSignedAgainst(first);
        ASSERT_EQ(FileContent("old.dll"), "old");
        std::ofstream("notes.txt", std::ios::trunc) << "the user's own notes";
        std::ofstream("mine.txt") << "mine";
        for (const fs::directory_entry& log : fs::directory_iterator(".")) {
            if (log.path().extension() == ".log") {
                fs::remove(log.path());
            }
        }
        const FolderSnapshot before = SnapshotOf(installed.Root());
        if (failing) {
            FaultPointHookNow = &FailOnceOldDllIsGone;
        }
        RunSignedAgainst(second);
        FaultPointHookNow = nullptr;
        if (failing) {
            EXPECT_EQ(SnapshotOf(installed.Root()), before);
            continue;
        }
        EXPECT_EQ(FileContent("app.bin"), "app 2");
        EXPECT_FALSE(fs::exists("old.dll"));
        EXPECT_FALSE(fs::exists("lib/gone.dll"));
        EXPECT_EQ(FileContent("notes.txt"), "the user's own notes"); // changed: not that release's
        EXPECT_EQ(FileContent("mine.txt"), "mine");
        EXPECT_FALSE(fs::exists("corvane-undo"));
    }
}

} // namespace
