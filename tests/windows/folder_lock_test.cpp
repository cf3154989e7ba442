// One run per folder under Windows: the lock is a file in the folder held open without sharing,
// which only who may write the folder can make; a name any process of the session can take
// first (as a named mutex was) holds nothing off.
#include <gtest/gtest.h>

#include <windows.h>

#include <cwchar>
#include <filesystem>

#include "platform/folder_lock.h"
#include "tests/support/temp_folder.h"
#include "tests/support/working_folder.h"

namespace {

namespace fs = std::filesystem;

TEST(WindowsFolderLock, OnlyTheFileHeldByARunHoldsOffAnother) {
    TempFolder folder;
    WorkingFolder here(folder.Root());
    // What any process of the session could make first: the folder's mutex by its identity.
    BY_HANDLE_FILE_INFORMATION information{};
    const HANDLE self = CreateFileW(L".", FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(self, INVALID_HANDLE_VALUE);
    ASSERT_NE(GetFileInformationByHandle(self, &information), FALSE);
    CloseHandle(self);
    wchar_t name[64];
    swprintf(name, 64, L"Local\\corvane-%08lx-%016llx", information.dwVolumeSerialNumber,
             (static_cast<ULONGLONG>(information.nFileIndexHigh) << 32) |
                 information.nFileIndexLow);
    const HANDLE squatter = CreateMutexW(nullptr, FALSE, name);
    ASSERT_NE(squatter, nullptr);
    {
        const auto first = WorkingFolderLock::Take();
        EXPECT_NE(first, nullptr);
        EXPECT_EQ(WorkingFolderLock::Take(), nullptr); // a second run in the same folder
    }
    CloseHandle(squatter);
    EXPECT_FALSE(fs::exists(WorkingFolderLock::FileName)); // nothing is left on disk
    EXPECT_NE(WorkingFolderLock::Take(), nullptr);
}

} // namespace
