#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "tests/support/file_content.h"

// Every file and folder under a root, with its permission bits and its content (a short one
// itself, a long one by its size and hash): two snapshots are equal only when the folders are
// byte for byte the same. The outcome file every run writes is left out.
using FolderSnapshot = std::map<std::string, std::string>;

enum class PermissionView {
    Bits,     // every permission bit
    ReadOnly, // only whether the file can be written: what Windows keeps (Wine sets the
              // execute bits of an .exe it moves by itself)
};

inline FolderSnapshot SnapshotOf(const std::filesystem::path& root,
                                 PermissionView view = PermissionView::Bits) {
    namespace fs = std::filesystem;
    FolderSnapshot snapshot;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const fs::perms perms = entry.symlink_status().permissions();
        const std::string bits =
            view == PermissionView::Bits
                ? std::to_string(static_cast<unsigned>(perms))
                : ((perms & fs::perms::owner_write) == fs::perms::none ? "read-only" : "writable");
        const std::string name = fs::relative(entry.path(), root).generic_string();
        if (name == "corvane-outcome.json") {
            continue; // the run's account of itself, written by every run
        }
        if (entry.is_directory()) {
            snapshot[name] = "folder " + bits;
            continue;
        }
        const std::string content = FileContent(entry.path());
        snapshot[name] =
            "file " + bits + " " +
            (content.size() <= 64 ? content
                                  : std::to_string(content.size()) + " bytes, hash " +
                                        std::to_string(std::hash<std::string>{}(content)));
    }
    return snapshot;
}
