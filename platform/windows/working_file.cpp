#include "platform/working_file.h"

#include <windows.h>

#include <algorithm>

#include "platform/file_replace.h"

#include "platform/windows/folder_inside.h"
#include "platform/windows/owned_handle.h"
#include "platform/windows/wide_text.h"

WorkingFile ReadWorkingFile(const std::string& name, std::size_t limit) {
    WorkingFile file;
    // The name itself: a link or junction is opened as what it is, never followed.
    const OwnedHandle opened(CreateFileW(
        WideFromFileName(name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
        FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    const HANDLE handle = opened.Get();
    if (!opened.Valid()) {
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
    return file;
}

bool LandsOnWorkingFile(const std::string& path, const std::string& name) {
    return NamesFileIn(WideFromFileName(path), L".\\", WideFromFileName(name));
}

namespace {

class HandleFile final : public InstalledFile {
public:
    explicit HandleFile(OwnedHandle handle) : Handle(std::move(handle)) {}

    std::int64_t ReadAt(std::uint64_t offset, char* buffer, std::size_t size) override {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD got = 0;
        const auto wanted = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
        if (ReadFile(Handle.Get(), buffer, wanted, &got, &at) == FALSE) {
            return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
        }
        return got;
    }

private:
    OwnedHandle Handle;
};

} // namespace

std::unique_ptr<InstalledFile> InstalledFile::Open(const std::string& path) {
    const std::optional<HeldFolderInside> folder = HeldFolderInside::Open(FolderOfPath(path));
    std::wstring wide = WideFromFileName(path);
    std::replace(wide.begin(), wide.end(), L'/', L'\\');
    if (!folder) {
        return nullptr;
    }
    // Opened first, then what was opened is checked, so that nothing can be swapped in between.
    // A program that runs from it shares it for reading (and renaming), never for writing.
    OwnedHandle opened(CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!opened.Valid()) {
        return nullptr;
    }
    const HANDLE handle = opened.Get();
    // A link is no installed file, nor is one with another hard link elsewhere: what a patch
    // would read of it (and reveal by its requests) may be another's.
    BY_HANDLE_FILE_INFORMATION information{};
    constexpr DWORD notAFile = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
    const std::size_t slash = wide.rfind(L'\\');
    const bool itself =
        GetFileType(handle) == FILE_TYPE_DISK &&
        GetFileInformationByHandle(handle, &information) != FALSE &&
        (information.dwFileAttributes & notAFile) == 0 && information.nNumberOfLinks == 1 &&
        HandleLiesIn(handle, slash == std::wstring::npos ? L"." : wide.substr(0, slash + 1));
    if (!itself) {
        return nullptr;
    }
    return std::make_unique<HandleFile>(std::move(opened));
}
