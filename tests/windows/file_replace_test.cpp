// Replacing a file whole with the Windows file functions.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "download/save_file.h"
#include "platform/fault_point.h"
#include "platform/file_replace.h"
#include "tests/support/file_content.h"
#include "tests/support/temp_folder.h"
#include "tests/support/working_folder.h"

namespace {

namespace fs = std::filesystem;

// Sorted because directory_iterator promises no order, so a test can compare the whole listing
// with a literal one. Subfolders are listed too, and a temporary file left behind would show as an
// extra name.
std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(WindowsFileReplace, WritesAndReplacesWhole) {
    TempFolder folder;
    const std::string target = folder.Path("app.dll");
    // The explicit length keeps the bytes from the leading zero on; without it the string would
    // end there and be empty. The CR LF pair would show a write in text mode.
    const std::string bytes("\0a\xff\r\n\x80z", 7);
    EXPECT_EQ(SaveStringAsFile(target, bytes), 7);
    EXPECT_EQ(FileContent(target), bytes);
    EXPECT_EQ(SaveStringAsFile(target, "second"), 6);
    EXPECT_EQ(FileContent(target), "second");
    EXPECT_EQ(Names(folder.Root()), (std::vector<std::string>{"app.dll"}));
}

TEST(WindowsFileReplace, RefusalsLeaveTheOldFile) {
    TempFolder folder;
    const std::string locked = folder.Path("locked.dll");
    std::ofstream(locked) << "read-only";
    // The attribute can be set only after the stream above, a temporary, has closed at the end of
    // its statement with the text written.
    SetFileAttributesW(fs::path(locked).c_str(), FILE_ATTRIBUTE_READONLY);
    fs::create_directory(folder.Path("dir"));
    // Three different refusals share the result -1: a read-only target, a folder standing at the
    // target's name, and a parent folder that does not exist.
    EXPECT_EQ(SaveStringAsFile(locked, "new"), -1);
    EXPECT_EQ(SaveStringAsFile(folder.Path("dir"), "new"), -1);
    EXPECT_EQ(SaveStringAsFile(folder.Path("missing/x.txt"), "new"), -1);
    EXPECT_EQ(FileContent(locked), "read-only");
    SetFileAttributesW(fs::path(locked).c_str(), FILE_ATTRIBUTE_NORMAL);
    // The listing also shows that "missing" was not created on the way and that no temporary file
    // stayed behind.
    EXPECT_EQ(Names(folder.Root()), (std::vector<std::string>{"dir", "locked.dll"}));
}

TEST(WindowsFileReplace, FailedReplaceKeepsTheInstalledFile) {
    TempFolder folder;
    const std::string target = folder.Path("busy.dll");
    std::ofstream(target) << "installed version";
    // Held open without delete sharing, as a loaded DLL is: the move over it must fail.
    const HANDLE holder = CreateFileW(fs::path(target).c_str(), GENERIC_READ, FILE_SHARE_READ,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // Without this handle nothing would block the replacement, and the test would prove nothing.
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    EXPECT_EQ(SaveStringAsFile(target, "new version"), -1);
    CloseHandle(holder);
    EXPECT_EQ(FileContent(target), "installed version");
    EXPECT_EQ(Names(folder.Root()), (std::vector<std::string>{"busy.dll"}));
}

// Every temporary file in folder.
std::vector<fs::path> TemporaryFiles(const fs::path& folder) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() == ".part") {
            found.push_back(entry.path());
        }
    }
    return found;
}

// What another process that can write the folder tries: moves each temporary file away and puts
// a file of its own at its name. Gives the errors of the moves that were refused.
std::vector<DWORD> SwapTemporaryFiles(const fs::path& folder) {
    static int swaps = 0;
    std::vector<DWORD> refused;
    for (const fs::path& temporary : TemporaryFiles(folder)) {
        const fs::path away = folder / ("moved-" + std::to_string(++swaps));
        if (MoveFileExW(temporary.c_str(), away.c_str(), 0) == FALSE) {
            refused.push_back(GetLastError());
            continue;
        }
        std::ofstream(temporary, std::ios::binary) << "stranger's bytes";
    }
    return refused;
}

// The temporary file cannot be moved away or deleted while Corvane holds it, so no other file
// can take its name: only the very file that was written takes the target's place.
TEST(WindowsFileReplace, OnlyTheFileWrittenTakesTheTargetsPlace) {
    TempFolder folder;
    const std::string target = folder.Path("app.dll");
    std::ofstream(target) << "installed version";
    const std::unique_ptr<PendingFile> file = PendingFile::Create(folder.Root().string());
    ASSERT_TRUE(file && file->Append("checked body"));
    const std::vector<fs::path> temporary = TemporaryFiles(folder.Root());
    ASSERT_EQ(temporary.size(), 1u);
    EXPECT_EQ(SwapTemporaryFiles(folder.Root()), std::vector<DWORD>{ERROR_SHARING_VIOLATION});
    EXPECT_EQ(DeleteFileW(temporary.front().c_str()), FALSE);
    EXPECT_EQ(file->ReplaceTarget(target), 12);
    EXPECT_NE(FileContent(target), "another file");
    EXPECT_EQ(FileContent(target), "checked body");
    EXPECT_EQ(Names(folder.Root()), (std::vector<std::string>{"app.dll"}));
}

// Keeps the old target beside it (as NAME.kept), as the run's undo record does, and puts it
// back when the replace fails.
class KeepingGuard final : public ReplaceGuard {
public:
    bool BeforeReplace(const std::string& path, bool existed) override {
        return !existed ||
               MoveFileExW(fs::path(path).c_str(), fs::path(path + ".kept").c_str(), 0) != FALSE;
    }
    void ReplaceFailed(const std::string& path, bool existed) override {
        if (existed) {
            MoveFileExW(fs::path(path + ".kept").c_str(), fs::path(path).c_str(),
                        MOVEFILE_REPLACE_EXISTING);
        }
    }
};

std::function<void()> AtFaultPoint;
bool RunAtFaultPoint() {
    if (AtFaultPoint) {
        AtFaultPoint();
    }
    return true;
}

// A folder on another volume than the temporary folder (a tmpfs seen through Z:), or none.
std::optional<fs::path> OtherVolume(const fs::path& here) {
    const fs::path probe = here / "probe.bin";
    std::ofstream(probe) << "probe";
    const fs::path there = L"Z:\\dev\\shm\\corvane-test-" + std::to_wstring(GetCurrentProcessId());
    std::error_code ignored;
    fs::create_directory(there, ignored);
    const bool moved = MoveFileExW(probe.c_str(), (there / "probe.bin").c_str(), 0) != FALSE;
    const bool otherVolume = !moved && GetLastError() == ERROR_NOT_SAME_DEVICE;
    fs::remove(probe, ignored);
    if (!otherVolume) {
        fs::remove_all(there, ignored);
        return std::nullopt;
    }
    return there;
}

// Right before the temporary file takes the target's place (the fault point), another process
// tries to swap a file of its own in for it. Whether the target is an entry (kept under the undo
// record) or Corvane's own file, on this volume or another, what lands there is Corvane's.
TEST(WindowsFileReplace, AFileSwappedInAtTheLastMomentNeverTakesTheTargetsPlace) {
    TempFolder folder;
    const std::optional<fs::path> otherVolume = OtherVolume(folder.Root());
    std::vector<fs::path> targetFolders = {folder.Root()};
    if (otherVolume) {
        targetFolders.push_back(*otherVolume);
    } else {
        ADD_FAILURE() << "no folder on another volume: the copy beside the target goes untested";
    }
    const std::string written = "Corvane's bytes";
    for (const fs::path& targetFolder : targetFolders) {
        for (const bool guarded : {false, true}) {
            SCOPED_TRACE(targetFolder.string() + (guarded ? ", an entry" : ", Corvane's own"));
            // An entry's write goes only into the working directory.
            const WorkingFolder here(targetFolder);
            const std::string target = "app.dll";
            std::ofstream(target) << "old";
            std::vector<DWORD> refused;
            AtFaultPoint = [&] {
                for (const fs::path& swapped : {folder.Root(), targetFolder}) {
                    const std::vector<DWORD> now = SwapTemporaryFiles(swapped);
                    refused.insert(refused.end(), now.begin(), now.end());
                }
            };
            const std::unique_ptr<PendingFile> file = PendingFile::Create(folder.Root().string());
            ASSERT_TRUE(file && file->Append(written));
            KeepingGuard guard;
            FaultPointHookNow = RunAtFaultPoint;
            const std::int64_t result =
                file->ReplaceTarget(target, guarded ? &guard : nullptr, TargetOwner::Program);
            FaultPointHookNow = nullptr;
            AtFaultPoint = nullptr;
            EXPECT_EQ(FileContent(target), written);
            EXPECT_EQ(result, static_cast<std::int64_t>(written.size()));
            EXPECT_FALSE(refused.empty());
            for (const DWORD error : refused) {
                EXPECT_EQ(error, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
            }
            for (const fs::path& leftover : {folder.Root(), targetFolder}) {
                EXPECT_TRUE(TemporaryFiles(leftover).empty());
                for (const auto& entry : fs::directory_iterator(leftover)) {
                    fs::remove(entry.path());
                }
            }
        }
    }
    if (otherVolume) {
        fs::remove_all(*otherVolume);
    }
}

} // namespace
