#pragma once

#include <optional>
#include <string>

#include "encoding/path_text.h"

// A folder inside the working directory, opened once and checked by what was opened: the
// calls made relative to it land in that very folder, whatever link is swapped in by name
// meanwhile.
class FolderInside {
public:
    // folder is relative to the working directory ("." for itself), links followed; nullopt
    // when it cannot be opened or what was opened lies outside the working directory.
    [[nodiscard]] static std::optional<FolderInside> Open(const std::string& folder);
    ~FolderInside();
    FolderInside(FolderInside&& other) noexcept : Fd(other.Fd) { other.Fd = -1; }
    FolderInside& operator=(FolderInside&&) = delete;
    FolderInside(const FolderInside&) = delete;
    FolderInside& operator=(const FolderInside&) = delete;

    [[nodiscard]] int Get() const { return Fd; }

private:
    explicit FolderInside(int fd) : Fd(fd) {}
    int Fd;
};

// True when path ('/' or '\\' between folders) names the file name in folder: path's folder is
// that very folder (the same device and inode), and its last component is name.
[[nodiscard]] bool NamesFileIn(const std::string& path, const std::string& folder,
                               const std::string& name);
