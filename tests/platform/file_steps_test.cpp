// File steps on another file system: a move becomes a copy beside the target and a rename.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/mount.h>
#include <sys/stat.h>

#include "download/temporary_leftovers.h"
#include "platform/fault_point.h"
#include "platform/file_steps.h"
#include "tests/support/file_content.h"
#include "tests/support/temp_folder.h"
#include "tests/support/working_folder.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> NamesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A working folder whose "other" is a file system of its own (a tmpfs mounted there).
class FileSteps : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directory("other");
        if (mount("none", "other", "tmpfs", 0, "size=1m") != 0) {
            GTEST_SKIP() << "no second file system can be mounted here";
        }
        Mounted = true;
    }
    void TearDown() override {
        if (Mounted) {
            umount2("other", MNT_DETACH);
        }
    }

private:
    TempFolder Folder;
    WorkingFolder Here{Folder.Root()};
    bool Mounted = false;
};

TEST_F(FileSteps, AMoveAcrossFileSystemsKeepsContentAndModeAndLeavesNoOtherName) {
    struct stat working {};
    struct stat there {};
    ASSERT_TRUE(stat(".", &working) == 0 && stat("other", &there) == 0);
    ASSERT_NE(working.st_dev, there.st_dev);
    std::ofstream("a.dll") << "new";
    chmod("a.dll", 0751);
    std::ofstream("other/a.dll") << "old";
    // A temporary name a killed copy left: the sweep knows it, and it is in nobody's way.
    std::ofstream("other/corvane-Ab12Cd.part") << "left";

    ASSERT_TRUE(MoveFileReplacing("a.dll", "other/a.dll"));
    EXPECT_FALSE(fs::exists("a.dll"));
    EXPECT_EQ(FileContent("other/a.dll"), "new");
    struct stat status {};
    ASSERT_EQ(stat("other/a.dll", &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0751u);
    EXPECT_EQ(NamesIn("other"), (std::vector<std::string>{"a.dll", "corvane-Ab12Cd.part"}));

    ASSERT_TRUE(MoveFileReplacing("other/a.dll", "a.dll")); // and back, as a put-back does
    EXPECT_EQ(FileContent("a.dll"), "new");
    RemoveTemporaryLeftovers();
    EXPECT_TRUE(NamesIn("other").empty());
}

// Whoever else may write the folder swaps the copy's temporary name for a file of their own
// right before it takes the target's place: the target gets the copy all the same.
int FaultPointsPassed = 0;
bool SwapTheCopyOnTheSecondPoint() {
    if (++FaultPointsPassed == 2) {
        for (const std::string& name : NamesIn("other")) {
            if (name.starts_with("corvane-")) {
                fs::rename(fs::path("other") / name, "other/moved-away");
                std::ofstream(fs::path("other") / name) << "stranger";
            }
        }
    }
    return true;
}

TEST_F(FileSteps, ACopyAcrossFileSystemsIsPlacedAsTheVeryFileCopied) {
    std::ofstream("a.dll") << "new";
    std::ofstream("other/a.dll") << "old";
    FaultPointsPassed = 0;
    FaultPointHookNow = SwapTheCopyOnTheSecondPoint;
    const bool moved = MoveFileReplacing("a.dll", "other/a.dll");
    FaultPointHookNow = nullptr;
    ASSERT_GE(FaultPointsPassed, 2);
    EXPECT_TRUE(moved);
    EXPECT_EQ(FileContent("other/a.dll"), "new");
    // The stranger's file stays theirs, under the name they gave it.
    bool strangerKept = false;
    for (const std::string& name : NamesIn("other")) {
        strangerKept = strangerKept ||
                       (name.starts_with("corvane-") && FileContent("other/" + name) == "stranger");
    }
    EXPECT_TRUE(strangerKept);
}

} // namespace
