#include "platform/windows/folder_inside.h"

#include <algorithm>
#include <cwctype>

#include "platform/file_steps.h"
#include "platform/windows/owned_handle.h"
#include "platform/windows/wide_text.h"

namespace {

// Where an open file or folder really is, lower-cased; empty when the system cannot tell.
std::wstring FinalPathOfHandle(HANDLE handle) {
    std::wstring path(32768, L'\0');
    const DWORD length =
        GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()),
                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    // The call returns 0 on failure and the size it needs when the buffer is too small; both end
    // as an empty path. A result of 40 keeps 40 characters, one of 40000 keeps none.
    path.resize(length < path.size() ? length : 0);
    std::transform(path.begin(), path.end(), path.begin(),
                   [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
    return path;
}

// Where a folder really is, every reparse point followed.
std::wstring FinalPathOf(const std::wstring& folder) {
    // Access 0 is enough to ask for the path, and a folder can be opened only with
    // FILE_FLAG_BACKUP_SEMANTICS.
    const OwnedHandle handle(
        CreateFileW(folder.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return handle.Valid() ? FinalPathOfHandle(handle.Get()) : std::wstring();
}

bool Within(const std::wstring& path, const std::wstring& root) {
    // A shared beginning is not enough: under the root "c:\work", "c:\work\a" lies within but
    // "c:\workshop" does not. A drive root such as "c:\" already ends in the separator. The index
    // is in range, because a path of the root's own length was settled by the equality.
    return !root.empty() && !path.empty() &&
           (path == root ||
            (path.starts_with(root) && (root.back() == L'\\' || path[root.size()] == L'\\')));
}

} // namespace

bool IsFileItself(const std::wstring& path) {
    WIN32_FIND_DATAW found{};
    // The search reports the entry itself, so a link shows its own attributes here and not those
    // of its target.
    const HANDLE search = FindFirstFileW(path.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return false;
    }
    FindClose(search);
    if ((found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
        return false;
    }
    // Opened, it must be the entry of that name in that folder, and nothing elsewhere.
    const std::size_t slash = path.find_last_of(L"\\/");
    // The folder may be reached through links; only the last component must not lead away. Keeping
    // the separator matters for "c:\a.txt": "c:\" is the root, while "c:" would be the current
    // folder of that drive.
    std::wstring expected =
        FinalPathOf(slash == std::wstring::npos ? L"." : path.substr(0, slash + 1));
    if (expected.empty()) {
        return false;
    }
    if (expected.back() != L'\\') {
        expected += L'\\';
    }
    // The name as the folder stores it, not as path spells it: a short name in path would not
    // match the long one in the final path.
    std::wstring name = found.cFileName;
    std::transform(name.begin(), name.end(), name.begin(),
                   [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
    return FinalPathOf(path) == expected + name;
}

bool HandleLiesIn(HANDLE file, const std::wstring& folder) {
    const std::wstring path = FinalPathOfHandle(file);
    const std::size_t slash = path.rfind(L'\\');
    std::wstring expected = FinalPathOf(folder);
    // The file's path is cut before its last separator, so "c:\a.txt" leaves "c:"; the root "c:\"
    // must lose its own separator to match. A file in a subfolder does not match.
    while (!expected.empty() && expected.back() == L'\\') {
        expected.pop_back();
    }
    return slash != std::wstring::npos && !expected.empty() && path.substr(0, slash) == expected;
}

std::optional<FileIdentity> IdentityOfHandle(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION information{};
    if (GetFileInformationByHandle(file, &information) == FALSE) {
        return std::nullopt;
    }
    // The high half is widened before the shift, as shifting a 32-bit value by 32 is undefined.
    // High 1 and low 2 give 0x100000002.
    return std::make_pair(information.dwVolumeSerialNumber,
                          (static_cast<ULONGLONG>(information.nFileIndexHigh) << 32) |
                              information.nFileIndexLow);
}

std::optional<FileIdentity> IdentityOf(const std::wstring& path) {
    const OwnedHandle handle(CreateFileW(
        path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return handle.Valid() ? IdentityOfHandle(handle.Get()) : std::nullopt;
}

bool NamesFileIn(const std::wstring& path, const std::wstring& folder, const std::wstring& name) {
    std::wstring wide = path;
    std::replace(wide.begin(), wide.end(), L'/', L'\\');
    const std::size_t slash = wide.rfind(L'\\');
    const std::wstring pathFolder = slash == std::wstring::npos ? L"." : wide.substr(0, slash + 1);
    const std::wstring last = slash == std::wstring::npos ? wide : wide.substr(slash + 1);
    const auto folderIdentity = IdentityOf(pathFolder);
    if (!folderIdentity || folderIdentity != IdentityOf(folder)) {
        return false;
    }
    // Equal names settle it without opening the file, so one that does not exist yet matches too.
    if (CompareStringOrdinal(last.c_str(), static_cast<int>(last.size()), name.c_str(),
                             static_cast<int>(name.size()), TRUE) == CSTR_EQUAL) {
        return true;
    }
    const auto target = IdentityOf(wide);
    std::wstring named = folder;
    if (!named.empty() && named.back() != L'\\') {
        named += L'\\';
    }
    // Names that differ can still lead to one file, but only an existing one: two missing files
    // must not count as equal.
    return target && target == IdentityOf(named + name);
}

std::optional<HeldFolderInside> HeldFolderInside::Open(const std::string& folder) {
    std::wstring wide = WideFromFileName(folder.empty() ? "." : folder);
    std::replace(wide.begin(), wide.end(), L'/', L'\\');
    HeldFolderInside held;
    // Each component itself (a junction as the junction), shared for reading only: it can be
    // neither renamed, deleted nor re-pointed while held.
    for (std::size_t end = wide.find(L'\\');; end = wide.find(L'\\', end + 1)) {
        const std::wstring prefix = wide.substr(0, end);
        if (!prefix.empty() && prefix != L".") {
            OwnedHandle handle(CreateFileW(
                prefix.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
            if (!handle.Valid()) {
                return std::nullopt;
            }
            held.Handles.push_back(std::move(handle));
        }
        if (end == std::wstring::npos) {
            break;
        }
    }
    if (!Within(FinalPathOf(wide), FinalPathOf(L"."))) {
        return std::nullopt;
    }
    held.Path = wide;
    return held;
}

bool FolderLiesInside(const std::string& folder) {
    // The holder goes at once, so the answer holds for this moment only and keeps nothing in
    // place.
    return HeldFolderInside::Open(folder).has_value();
}
