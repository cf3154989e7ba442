#include "platform/file_steps.h"

#include <windows.h>

#include <algorithm>

#include "platform/fault_point.h"
#include "platform/file_replace.h"
#include "platform/windows/folder_inside.h"
#include "platform/windows/owned_handle.h"
#include "platform/windows/wide_text.h"

namespace {

std::wstring WidePath(std::string path) {
    std::replace(path.begin(), path.end(), '/', '\\');
    return WideFromFileName(path);
}

} // namespace

bool PathExists(const std::string& path) {
    // A failed query of whatever kind reads as "not there". The attributes are those of a link
    // itself, so one that leads nowhere still exists.
    return GetFileAttributesW(WidePath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool IsRealFolder(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(WidePath(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

bool MoveFileReplacing(const std::string& from, const std::string& to) {
    if (!PassFaultPoint()) {
        return false;
    }
    // Both holders live past MoveFileExW, so neither folder can be re-pointed between the checks
    // and the move.
    const auto fromFolder = HeldFolderInside::Open(FolderOfPath(from));
    const auto toFolder = HeldFolderInside::Open(FolderOfPath(to));
    // A link would be moved as what it leads to (Wine does so with a Unix link).
    if (!fromFolder || !toFolder || !IsFileItself(WidePath(from))) {
        return false;
    }
    // COPY_ALLOWED lets a move cross volumes as a copy and a delete, so such a move is not one
    // single step.
    constexpr DWORD flags =
        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH | MOVEFILE_COPY_ALLOWED;
    return MoveFileExW(WidePath(from).c_str(), WidePath(to).c_str(), flags) != FALSE;
}

bool RemoveFileIfThere(const std::string& path) {
    if (!PassFaultPoint()) {
        return false;
    }
    const auto folder = HeldFolderInside::Open(FolderOfPath(path));
    if (!folder) {
        // Without its folder the file cannot be there either, which counts as done; a folder that
        // exists but could not be held is a failure.
        return !PathExists(FolderOfPath(path));
    }
    const std::wstring wide = WidePath(path);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        // Only these two errors prove the file absent. Denied access, say, leaves that open and
        // gives false.
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    }
    // Deleting a link might delete what it leads to (Wine does so with a Unix link).
    return IsFileItself(wide) && DeleteFileW(wide.c_str()) != FALSE;
}

bool SameFileOrFolder(const std::string& a, const std::string& b) {
    const std::optional<FileIdentity> first = IdentityOf(WidePath(a));
    // Without the test of first, two missing paths would both be nullopt and compare equal.
    return first && first == IdentityOf(WidePath(b));
}

bool MakeFolder(const std::string& path) {
    if (!PassFaultPoint()) {
        return false;
    }
    const auto folder = HeldFolderInside::Open(FolderOfPath(path));
    // Only the last component is made. A folder already there makes the call fail, so the answer
    // is false then too.
    return folder && CreateDirectoryW(WidePath(path).c_str(), nullptr) != FALSE;
}

void RemoveFolderIfEmpty(const std::string& path) {
    if (!PassFaultPoint()) {
        return;
    }
    // Confined like every other step: a record line may name any path.
    if (HeldFolderInside::Open(FolderOfPath(path))) {
        // The system refuses to remove a folder that still has entries; that refusal is what
        // spares a filled one.
        RemoveDirectoryW(WidePath(path).c_str());
    }
}

bool AppendDurably(const std::string& path, std::string_view text) {
    if (!PassFaultPoint()) {
        return false;
    }
    const auto folder = HeldFolderInside::Open(FolderOfPath(path));
    if (!folder || (PathExists(path) && !IsFileItself(WidePath(path)))) {
        return false;
    }
    // Append access without general write access puts what is written at the end of the file, and
    // OPEN_ALWAYS makes a missing file.
    const OwnedHandle file(CreateFileW(WidePath(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ,
                                       nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid()) {
        return false;
    }
    while (!text.empty()) {
        // WriteFile counts in a DWORD, so a pass offers at most 1 GiB: 2.5 GiB goes as 1, 1 and
        // 0.5 when each write is complete.
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(text.size(), 1u << 30));
        DWORD written = 0;
        // A write that succeeds with nothing written would otherwise loop forever. Chunks written
        // before a failure stay in the file.
        if (WriteFile(file.Get(), text.data(), chunk, &written, nullptr) == FALSE || written == 0) {
            return false;
        }
        text.remove_prefix(written);
    }
    return FlushFileBuffers(file.Get()) != FALSE;
}

std::optional<std::string> ReadWholeFile(const std::string& path) {
    if (!IsFileItself(WidePath(path))) {
        return std::nullopt; // a record is a file of its own, never one found through a link
    }
    const OwnedHandle file(CreateFileW(WidePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ,
                                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid()) {
        return std::nullopt;
    }
    std::string content;
    char block[65536];
    while (true) {
        DWORD got = 0;
        if (ReadFile(file.Get(), block, sizeof block, &got, nullptr) == FALSE) {
            return std::nullopt;
        }
        // Success with zero bytes is the end of the file, so an empty file gives an empty string
        // and not nullopt.
        if (got == 0) {
            return content;
        }
        content.append(block, got);
    }
}

std::vector<std::string> FolderNames(const std::string& path) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW((WidePath(path) + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return names;
    }
    do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..") {
            names.push_back(FileNameFromWide(name));
        }
    } while (FindNextFileW(search, &found) != FALSE);
    FindClose(search);
    return names;
}

void SyncFolder(const std::string& /*path*/) {
    // NTFS makes a rename durable with the file system's own log.
}
