// Another local user who can write the working directory swaps a link or a file of their own in
// for a temporary file at the worst moment: the file placed is the one written, or none at all,
// and no other file's mode ever changes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/mount.h>
#include <sys/stat.h>

#include "platform/fault_point.h"
#include "platform/file_replace.h"
#include "platform/temporary_file_name.h"
#include "tests/support/file_content.h"
#include "tests/support/temp_folder.h"
#include "tests/support/working_folder.h"

namespace {

namespace fs = std::filesystem;

const std::string Written = "signed bytes";
const std::string Key = "keys/key";

enum class Swap { Nothing, Symlink, Hardlink, File };

const char* SwapName(Swap swap) {
    switch (swap) {
    case Swap::Nothing:
        return "nothing";
    case Swap::Symlink:
        return "a link to a private file";
    case Swap::Hardlink:
        return "a hard link to a private file";
    case Swap::File:
        return "a stranger's file";
    }
    return "";
}

// Every temporary name standing in the working directory.
std::vector<std::string> TemporaryNames() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(".")) {
        if (IsTemporaryFileName(entry.path().filename().string())) {
            names.push_back(entry.path().filename().string());
        }
    }
    return names;
}

// What stands at name afterwards is the swapped-in thing (a new inode every time).
void SwapIn(const std::string& name, Swap swap) {
    switch (swap) {
    case Swap::Nothing:
        return;
    case Swap::Symlink:
        fs::remove(name);
        fs::create_symlink(fs::absolute(Key), name);
        return;
    case Swap::Hardlink:
        fs::create_hard_link(Key, "swap.tmp");
        break;
    case Swap::File:
        std::ofstream("swap.tmp") << "stranger's";
        break;
    }
    fs::rename("swap.tmp", name);
}

void SwapEveryTemporaryName(Swap swap) {
    for (const std::string& name : TemporaryNames()) {
        SwapIn(name, swap);
    }
}

mode_t ModeOf(const std::string& path) {
    struct stat status {};
    return lstat(path.c_str(), &status) == 0 ? status.st_mode : 0;
}

// Keeps the old target beside it (as NAME.kept) as the run's undo record does, and puts it back
// when the replace fails; swaps right before the target is touched when asked.
class KeepingGuard final : public ReplaceGuard {
public:
    std::function<void()> BeforeTouch;
    bool BeforeReplace(const std::string& path, bool existed) override {
        if (BeforeTouch) {
            BeforeTouch();
        }
        if (existed) {
            fs::rename(path, path + ".kept");
        }
        return true;
    }
    void ReplaceFailed(const std::string& path, bool existed) override {
        if (existed) {
            fs::rename(path + ".kept", path);
        }
    }
};

std::function<void()> AtFaultPoint;
bool SwapAtFaultPoint() {
    if (AtFaultPoint) {
        AtFaultPoint();
    }
    return true;
}

class SwappedTemporaryFile : public testing::TestWithParam<bool> {
protected:
    void SetUp() override { NamedTemporaryFilesOnly = GetParam(); }
    void TearDown() override {
        NamedTemporaryFilesOnly = false;
        FaultPointHookNow = nullptr;
        AtFaultPoint = nullptr;
    }

    // The old target and the private file, as they were before each case.
    static void Fresh() {
        fs::remove("app.dll");
        fs::remove_all("keys");
        fs::create_directory("keys");
        std::ofstream(Key) << "private";
        chmod(Key.c_str(), 0600);
        std::ofstream("app.dll") << "old";
        chmod("app.dll", 0644);
    }

    [[nodiscard]] static std::unique_ptr<PendingFile> Filled() {
        std::unique_ptr<PendingFile> file = PendingFile::Create(".");
        EXPECT_TRUE(file && file->Append(Written));
        return file;
    }

    // The private file is untouched, whatever happened.
    static void ExpectKeyAlone() {
        EXPECT_EQ(ModeOf(Key) & 07777, 0600u);
        EXPECT_EQ(FileContent(Key), "private");
    }

    TempFolder Work;
    WorkingFolder Here{Work.Root()};
};

// A parked file waits closed under its temporary name: whatever stands at that name when it is
// taken back must be the very file parked, or that entry's write fails before the target is
// touched, and the old file stays.
TEST_P(SwappedTemporaryFile, AParkedFileSwappedIsNeverInstalledNorChmodded) {
    for (const Swap swap : {Swap::Nothing, Swap::Symlink, Swap::Hardlink, Swap::File}) {
        SCOPED_TRACE(SwapName(swap));
        Fresh();
        const std::unique_ptr<PendingFile> file = Filled();
        ASSERT_TRUE(file->Park());
        ASSERT_EQ(TemporaryNames().size(), 1u);
        SwapEveryTemporaryName(swap);
        KeepingGuard guard;
        const std::int64_t result = file->ReplaceTarget("app.dll", &guard);
        ExpectKeyAlone();
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status("app.dll")));
        if (swap == Swap::Nothing) {
            EXPECT_EQ(result, static_cast<std::int64_t>(Written.size()));
            EXPECT_EQ(FileContent("app.dll"), Written);
            EXPECT_TRUE(TemporaryNames().empty());
        } else {
            EXPECT_EQ(result, WriteFailed);
            EXPECT_TRUE(file->FailureCause().Known());
            EXPECT_EQ(FileContent("app.dll"), "old");
            EXPECT_EQ(ModeOf("app.dll") & 07777, 0644u);
            // What was swapped in is not Corvane's to remove.
            EXPECT_EQ(TemporaryNames().size(), 1u);
            for (const std::string& name : TemporaryNames()) {
                fs::remove(name);
            }
        }
    }
}

// A file still held open is placed by its descriptor: a name swapped right before the target is
// touched changes nothing, neither for an entry nor for a file of Corvane's own.
TEST_P(SwappedTemporaryFile, AHeldFileIsPlacedByItsDescriptorWhateverItsNameLeadsTo) {
    for (const bool guarded : {true, false}) {
        for (const Swap swap : {Swap::Symlink, Swap::Hardlink, Swap::File}) {
            SCOPED_TRACE(std::string(SwapName(swap)) +
                         (guarded ? ", an entry" : ", Corvane's own"));
            Fresh();
            const std::unique_ptr<PendingFile> file = Filled();
            KeepingGuard guard;
            AtFaultPoint = [swap] { SwapEveryTemporaryName(swap); };
            FaultPointHookNow = SwapAtFaultPoint;
            const std::int64_t result =
                file->ReplaceTarget("app.dll", guarded ? &guard : nullptr, TargetOwner::Entry);
            FaultPointHookNow = nullptr;
            EXPECT_EQ(result, static_cast<std::int64_t>(Written.size()));
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status("app.dll")));
            EXPECT_EQ(FileContent("app.dll"), Written);
            ExpectKeyAlone();
            for (const std::string& name : TemporaryNames()) {
                fs::remove(name);
            }
            fs::remove("app.dll.kept");
        }
    }
}

// A target on another file system gets a copy made beside it, placed the same way: content and
// mode as they should be, and no temporary name left on either side.
TEST_P(SwappedTemporaryFile, ATargetOnAnotherFileSystemGetsACopyPlacedByItsDescriptor) {
    fs::create_directory("other");
    if (mount("none", "other", "tmpfs", 0, "size=1m") != 0) {
        GTEST_SKIP() << "no second file system can be mounted here";
    }
    struct Unmount {
        ~Unmount() { umount2("other", MNT_DETACH); }
    } unmount;
    for (const bool parked : {false, true}) {
        for (const bool guarded : {true, false}) {
            SCOPED_TRACE(std::string(parked ? "parked" : "held") +
                         (guarded ? ", an entry" : ", Corvane's own"));
            std::ofstream("other/app.dll") << "old";
            chmod("other/app.dll", 0640);
            const std::unique_ptr<PendingFile> file = Filled();
            ASSERT_TRUE(!parked || file->Park());
            KeepingGuard guard;
            EXPECT_EQ(file->ReplaceTarget("other/app.dll", guarded ? &guard : nullptr),
                      static_cast<std::int64_t>(Written.size()));
            EXPECT_EQ(FileContent("other/app.dll"), Written);
            EXPECT_EQ(ModeOf("other/app.dll") & 07777, 0640u);
            EXPECT_TRUE(TemporaryNames().empty());
            for (const auto& entry : fs::directory_iterator("other")) {
                EXPECT_FALSE(IsTemporaryFileName(entry.path().filename().string()));
            }
            fs::remove("other/app.dll.kept");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(NamelessOrNamed, SwappedTemporaryFile, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& param) {
                             return param.param ? "NamedFromTheStart" : "NamelessWhereItCanBe";
                         });

} // namespace
