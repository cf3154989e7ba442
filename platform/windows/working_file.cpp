#include "platform/working_file.h"

#include <windows.h>

#include <algorithm>

#include "platform/file_replace.h"

#include "platform/windows/folder_inside.h"
#include "platform/windows/wide_text.h"

WorkingFile ReadWorkingFile(const std::string& name, std::size_t limit) {
    WorkingFile file;
    // The name itself: a link or junction is opened as what it is, never followed.
    const HANDLE handle = CreateFileW(
        WideFromSystem(name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
        FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
            file.State = WorkingFile::Kind::Unusable;
        }
        return file;
    }
    file.State = WorkingFile::Kind::Unusable;
    BY_HANDLE_FILE_INFORMATION information{};
    constexpr DWORD notAFile = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
    if (GetFileType(handle) == FILE_TYPE_DISK &&
        GetFileInformationByHandle(handle, &information) != FALSE &&
        (information.dwFileAttributes & notAFile) == 0 && information.nFileSizeHigh == 0 &&
        information.nFileSizeLow <= limit) {
        std::string content(information.nFileSizeLow, '\0');
        DWORD got = 0;
        if (content.empty() ||
            (ReadFile(handle, content.data(), information.nFileSizeLow, &got, nullptr) != FALSE &&
             got == information.nFileSizeLow)) {
            file.State = WorkingFile::Kind::Read;
            file.Content = std::move(content);
        }
    }
    CloseHandle(handle);
    return file;
}

bool LandsOnWorkingFile(const std::string& path, const std::string& name) {
    return NamesFileIn(WideFromSystem(path), L".\\", WideFromSystem(name));
}

bool ReadInstalledFile(const std::string& path, const std::function<void(std::string_view)>& take) {
    const std::optional<HeldFolderInside> folder = HeldFolderInside::Open(FolderOfPath(path));
    std::wstring wide = WideFromSystem(path);
    std::replace(wide.begin(), wide.end(), L'/', L'\\');
    if (!folder || !IsFileItself(wide)) {
        return false;
    }
    // A program that runs from it shares it for reading (and renaming), never for writing.
    const HANDLE handle =
        CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    bool whole = GetFileType(handle) == FILE_TYPE_DISK;
    std::string block(1 << 16, '\0');
    while (whole) {
        DWORD got = 0;
        if (ReadFile(handle, block.data(), static_cast<DWORD>(block.size()), &got, nullptr) ==
            FALSE) {
            whole = false;
            break;
        }
        if (got == 0) {
            break;
        }
        take(std::string_view(block.data(), got));
    }
    CloseHandle(handle);
    return whole;
}
