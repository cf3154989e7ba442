#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "tests/support/file_content.h"

// Every file and folder under a root, with its content and permission bits: two snapshots are
// equal only when the folders are byte for byte the same.
using FolderSnapshot = std::map<std::string, std::string>;

inline FolderSnapshot SnapshotOf(const std::filesystem::path& root) {
    namespace fs = std::filesystem;
    FolderSnapshot snapshot;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string bits =
            std::to_string(static_cast<unsigned>(entry.symlink_status().permissions()));
        const std::string name = fs::relative(entry.path(), root).generic_string();
        snapshot[name] = entry.is_directory() ? "folder " + bits
                                              : "file " + bits + " " + FileContent(entry.path());
    }
    return snapshot;
}
