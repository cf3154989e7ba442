#include "download/entry_folder.h"

#include <filesystem>

#include "platform/file_replace.h"
#include "platform/file_steps.h"

namespace {

bool FolderIsThere(const std::string& path) {
    std::error_code error;
    return std::filesystem::is_directory(path, error);
}

} // namespace

FolderMade MakeFirstLevelFolder(const EntryPath& entry, RunUndo& undo) {
    const std::optional<std::string>& folder = entry.FirstLevelFolder();
    if (!folder || FolderIsThere(*folder)) {
        return FolderMade::Ready;
    }
    // Taken by a file, or (where '\' separates too) to be made in a folder that is missing or
    // lies outside.
    if (folder->empty() || PathExists(*folder) || !FolderLiesInside(FolderOfPath(*folder))) {
        return FolderMade::Refused;
    }
    // Made only where it lies inside: on Windows a '\' in it names a folder above it.
    if (!undo.NoteFolderMade(*folder) || !MakeFolder(*folder)) {
        return FolderMade::Failed;
    }
    return FolderMade::Ready;
}
