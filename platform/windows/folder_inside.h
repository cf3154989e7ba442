#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/windows/owned_handle.h"

// What a file or folder is, whatever path names it: its volume serial number and file ID.
using FileIdentity = std::pair<DWORD, ULONGLONG>;

// The identity of what stands at path, followed through every reparse point; nullopt when it
// cannot be opened.
[[nodiscard]] std::optional<FileIdentity> IdentityOf(const std::wstring& path);
// True when the open file lies in folder itself, every link followed: no link at its name led
// elsewhere (Wine shows a Unix link as the very file it leads to).
[[nodiscard]] bool HandleLiesIn(HANDLE file, const std::wstring& folder);

// The identity of what an open handle holds; nullopt when the system cannot tell.
[[nodiscard]] std::optional<FileIdentity> IdentityOfHandle(HANDLE file);

// True when a file itself stands at path: not a folder, not a symbolic link or other reparse
// point, and not a name the system follows elsewhere (Wine shows a Unix link as the very file
// it leads to, and renames or deletes that file through it). A step that moves or deletes by
// name must act on such a file only, never through a link.
[[nodiscard]] bool IsFileItself(const std::wstring& path);

// True when path ('/' or '\\' between folders) names the file name in folder: path's folder is
// that very folder (the same identity), and its last component is name in any case, or is
// another name (a short one, say) of the existing file name.
[[nodiscard]] bool NamesFileIn(const std::wstring& path, const std::wstring& folder,
                               const std::wstring& name);

// A folder inside the working directory, each of its components held open so that nobody can
// rename, delete or re-point it (a junction, a link) while a file goes in by name: what was
// checked is what the name leads to until the holder goes.
class HeldFolderInside {
public:
    // folder is relative to the working directory ("." for itself), '/' or '\' between its
    // components; nullopt when a component cannot be held, or the folder, followed through
    // every reparse point, lies outside the working directory.
    [[nodiscard]] static std::optional<HeldFolderInside> Open(const std::string& folder);
    HeldFolderInside(HeldFolderInside&& other) noexcept = default;
    HeldFolderInside& operator=(HeldFolderInside&&) = delete;
    HeldFolderInside(const HeldFolderInside&) = delete;
    HeldFolderInside& operator=(const HeldFolderInside&) = delete;

private:
    HeldFolderInside() = default;
    std::vector<OwnedHandle> Handles;
    std::wstring Path;
};
