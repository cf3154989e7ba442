// A working directory the user may not write: the run asks once for administrator rights by
// starting a copy of itself with them, and that copy never asks again.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "platform/elevation.h"
#include "tests/support/file_content.h"
#include "tests/support/no_pacing.h"
#include "tests/support/recording_window.h"
#include "tests/support/temp_folder.h"
#include "tests/support/update_script.h"
#include "tests/support/working_folder.h"

namespace {

namespace fs = std::filesystem;

const std::string Asking = "This folder cannot be written; asking for administrator rights.";
const std::string Declined = "Administrator rights were not given.";

struct Outcome {
    std::vector<std::vector<std::string>> Relaunches; // the arguments of each copy started
    std::vector<std::string> Log;
    std::size_t Requests = 0;
};

Outcome RunIn(const std::vector<std::string>& arguments, FolderAccess access, bool userAgrees) {
    ScriptServer server([](const RecordedRequest& request) {
        return UpdateFrom(request, {{"/upd/list.txt", "a.txt"}, {"/upd/a.txt", "new a"}});
    });
    Outcome outcome;
    RunOptions options = NoPacing();
    options.ProbeFolderAccess = [access] { return access; };
    options.StartElevated = [&outcome, userAgrees](const std::vector<std::string>& copy) {
        outcome.Relaunches.push_back(copy);
        return userAgrees;
    };
    RecordingWindow window;
    TUpdateRun run(window, options);
    std::vector<std::string> withUrl = arguments;
    withUrl.insert(withUrl.begin(), server.Url("/upd/list.txt"));
    run.FormCreate(withUrl);
    EXPECT_TRUE(window.Drive(run));
    outcome.Log = run.LogLines;
    outcome.Requests = server.Requests().size();
    return outcome;
}

bool Has(const std::vector<std::string>& log, const std::string& line) {
    return std::find(log.begin(), log.end(), line) != log.end();
}

// The working directory as the relaunch hands it on.
std::string HandedOn(const fs::path& folder) {
    WorkingFolder here(folder);
    return WorkingFolderToHandOn();
}

TEST(Elevation, ACopyWithRightsIsStartedOnceWithTheURLAndTheFolder) {
    TempFolder folder;
    WorkingFolder here(folder.Root());
    const Outcome outcome = RunIn({}, FolderAccess::Denied, true);
    ASSERT_EQ(outcome.Relaunches.size(), 1u);
    ASSERT_EQ(outcome.Relaunches[0].size(), 3u);
    EXPECT_TRUE(outcome.Relaunches[0][0].ends_with("/upd/list.txt"));
    EXPECT_EQ(outcome.Relaunches[0][1], ElevatedMarker);
    EXPECT_EQ(outcome.Relaunches[0][2], HandedOn(folder.Root()));
    EXPECT_EQ(outcome.Log.back(), Asking);
    EXPECT_EQ(outcome.Requests, 0u); // the copy does the whole run
    EXPECT_TRUE(fs::is_empty(folder.Root()));
}

TEST(Elevation, DeclinedTheRunGoesOnWithoutThem) {
    TempFolder folder;
    WorkingFolder here(folder.Root());
    const Outcome outcome = RunIn({}, FolderAccess::Denied, false);
    EXPECT_EQ(outcome.Relaunches.size(), 1u);
    const auto asking = std::find(outcome.Log.begin(), outcome.Log.end(), Asking);
    ASSERT_NE(asking, outcome.Log.end());
    ASSERT_NE(asking + 1, outcome.Log.end());
    EXPECT_EQ(*(asking + 1), Declined);
    EXPECT_GT(outcome.Requests, 0u);
    EXPECT_EQ(FileContent("a.txt"), "new a");
}

// The copy never asks again, even where the folder still refuses it, and works in the folder
// it was given, wherever it started.
TEST(Elevation, TheCopyNeverAsksAgain) {
    TempFolder elsewhere;
    TempFolder folder;
    const std::string handedOn = HandedOn(folder.Root());
    WorkingFolder here(elsewhere.Root());
    const Outcome outcome = RunIn({ElevatedMarker, handedOn}, FolderAccess::Denied, true);
    EXPECT_TRUE(outcome.Relaunches.empty());
    EXPECT_FALSE(Has(outcome.Log, Asking));
    EXPECT_EQ(FileContent(folder.Path("a.txt")), "new a");
    EXPECT_FALSE(fs::exists(elsewhere.Path("a.txt")));
}

// The folder is handed on whole whatever its name, outside the system's code page too, and the
// copy works in it: never in one a lossy or best-fit conversion would name ("App" for "Ａpp").
TEST(Elevation, TheCopyWorksInTheVeryFolderHandedOn) {
    TempFolder root;
    fs::create_directory(root.Root() / "App");
    for (const char8_t* name : {u8"app-\u65E5\u672C", u8"\uFF21pp"}) {
        const fs::path folder = root.Root() / fs::path(name);
        fs::create_directory(folder);
        const std::string handedOn = HandedOn(folder);
        EXPECT_TRUE(std::all_of(handedOn.begin(), handedOn.end(), [](char c) {
            return c > ' ' && c < 127;
        })) << handedOn;
        WorkingFolder here(root.Root());
        const Outcome outcome = RunIn({ElevatedMarker, handedOn}, FolderAccess::Denied, true);
        EXPECT_EQ(FileContent(folder / "a.txt"), "new a");
        EXPECT_TRUE(fs::is_empty(root.Root() / "App"));
        EXPECT_FALSE(fs::exists(root.Root() / "a.txt"));
    }
}

// A copy told anything but the URL, the marker and the folder as the relaunch hands them on (a
// URL whose control bytes made more arguments, another folder at the path) changes nothing,
// anywhere, and asks nothing of the server.
TEST(Elevation, ACopyToldAnythingElseChangesNothing) {
    TempFolder elsewhere;
    TempFolder folder;
    TempFolder other;
    const std::string handedOn = HandedOn(folder.Root());
    const std::string otherHandedOn = HandedOn(other.Root());
    const std::string otherIdentity =
        handedOn.substr(0, handedOn.rfind('|')) + otherHandedOn.substr(otherHandedOn.rfind('|'));
    const std::vector<std::vector<std::string>> rows = {
        {ElevatedMarker, otherIdentity},
        {ElevatedMarker, handedOn, ElevatedMarker, otherHandedOn},
        {ElevatedMarker},
        {ElevatedMarker, folder.Root().string()},
    };
    WorkingFolder here(elsewhere.Root());
    for (const std::vector<std::string>& arguments : rows) {
        SCOPED_TRACE(arguments.back());
        const Outcome outcome = RunIn(arguments, FolderAccess::Denied, true);
        EXPECT_TRUE(outcome.Relaunches.empty());
        EXPECT_EQ(outcome.Requests, 0u);
        EXPECT_TRUE(fs::is_empty(folder.Root()));
        EXPECT_TRUE(fs::is_empty(other.Root()));
        EXPECT_TRUE(fs::is_empty(elsewhere.Root()));
    }
}

TEST(Elevation, AWritableFolderNeverAsks) {
    TempFolder folder;
    WorkingFolder here(folder.Root());
    const Outcome outcome = RunIn({}, FolderAccess::Writable, true);
    EXPECT_TRUE(outcome.Relaunches.empty());
    EXPECT_FALSE(Has(outcome.Log, Asking));
    EXPECT_EQ(FileContent("a.txt"), "new a");
}

} // namespace
