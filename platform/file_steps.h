#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Single steps on files and folders named relative to the working directory ('/' between
// folders), for keeping and putting back what a run changes. Each step is durable once it
// returns true: a power cut afterwards does not undo it.

// True when folder, followed through every link, lies inside the working directory (a link
// there may point elsewhere in it, never out of it). The steps below that change something
// refuse to act anywhere else.
[[nodiscard]] bool FolderLiesInside(const std::string& folder);

// Something stands at path (a file, a folder or a link, which is not followed).
[[nodiscard]] bool PathExists(const std::string& path);

// True when a and b, each followed through every link, are the same existing file or folder,
// however either is spelled.
[[nodiscard]] bool SameFileOrFolder(const std::string& a, const std::string& b);

// A folder itself stands at path: not a link or junction to one.
[[nodiscard]] bool IsRealFolder(const std::string& path);

// Moves the file at from to to, replacing what stands there, and keeps its content and
// permission bits; across file systems by a copy, then from goes. A link at from is moved
// itself, or not at all where the system would move what it leads to.
[[nodiscard]] bool MoveFileReplacing(const std::string& from, const std::string& to);

// True when nothing stands at path any more (or never did); a folder is never removed, and a
// link is removed itself, or not at all where the system would remove what it leads to.
[[nodiscard]] bool RemoveFileIfThere(const std::string& path);

// Makes a folder; false when it cannot (or something already stands there).
[[nodiscard]] bool MakeFolder(const std::string& path);

// Removes a folder if it is empty; anything else is left as it is.
void RemoveFolderIfEmpty(const std::string& path);

// Appends text to the file at path, creating it, and makes the file durable.
[[nodiscard]] bool AppendDurably(const std::string& path, std::string_view text);

// The whole file, or nullopt when it cannot be read or is a link.
[[nodiscard]] std::optional<std::string> ReadWholeFile(const std::string& path);

// The names in a folder ("." and ".." left out); empty when it cannot be read.
[[nodiscard]] std::vector<std::string> FolderNames(const std::string& path);

// Makes the folder's own list of names durable (the renames and removals in it); nothing to
// do where the system makes them durable with the file.
void SyncFolder(const std::string& path);
