// Replacing a file whole with the Windows file functions.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>

#include "download/save_file.h"
#include "platform/file_replace.h"
#include "tests/support/file_content.h"
#include "tests/support/temp_folder.h"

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

// The temporary file is shared for renaming: another process may move it away and put a file of
// its own at its name. Only the very file that was written may take the target's place.
TEST(WindowsFileReplace, OnlyTheFileWrittenTakesTheTargetsPlace) {
    TempFolder folder;
    const std::string target = folder.Path("app.dll");
    std::ofstream(target) << "installed version";
    const std::unique_ptr<PendingFile> file = PendingFile::Create(folder.Root().string());
    ASSERT_TRUE(file && file->Append("checked body"));
    fs::path temporary;
    // The temporary's name is not known here, so it is found by its extension; if none matches,
    // the path stays empty and the assertion below stops the test.
    for (const auto& entry : fs::directory_iterator(folder.Root())) {
        if (entry.path().extension() == ".part") {
            temporary = entry.path();
        }
    }
    ASSERT_FALSE(temporary.empty());
    // With no flags the move refuses to overwrite an existing file, so success means the written
    // file now stands under the new name and its old name is free.
    ASSERT_NE(MoveFileExW(temporary.c_str(), (folder.Root() / "moved.bin").c_str(), 0), FALSE);
    std::ofstream(temporary, std::ios::binary) << "another file";
    EXPECT_LT(file->ReplaceTarget(target), 0);
    // What the target holds after the refusal is left open; the rule checked is that the foreign
    // file's content never arrives there.
    EXPECT_NE(FileContent(target), "another file");
    fs::remove(temporary);
    fs::remove(target);
}

} // namespace
