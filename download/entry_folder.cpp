#include "download/entry_folder.h"

#include <filesystem>

#include "platform/file_replace.h"
#include "platform/file_steps.h"

namespace {

bool FolderIsThere(const std::string& path) {
    std::error_code error;
    return std::filesystem::is_directory(path, error);
}

// One folder on the way: there already, or made inside the working directory.
FolderMade MakeFolderOnTheWay(const std::string& folder, RunUndo& undo) {
    if (FolderIsThere(folder)) {
        return FolderMade::Ready;
    }
    // Taken by a file, or (where '\' separates too) to be made in a folder that is missing or
    // lies outside.
    if (folder.empty() || PathExists(folder) || !FolderLiesInside(FolderOfPath(folder))) {
        return FolderMade::Refused;
    }
    // Made only where it lies inside: on Windows a '\' in it names a folder above it.
    if (!undo.NoteFolderMade(folder) || !MakeFolder(folder)) {
        return FolderMade::Failed;
    }
    return FolderMade::Ready;
}

} // namespace

FolderMade MakeEntryFolders(const EntryPath& entry, RunUndo& undo, bool everyLevel) {
    if (!everyLevel) {
        const std::optional<std::string>& folder = entry.FirstLevelFolder();
        return folder ? MakeFolderOnTheWay(*folder, undo) : FolderMade::Ready;
    }
    for (const std::string& folder : entry.FoldersOnPath()) {
        if (const FolderMade made = MakeFolderOnTheWay(folder, undo); made != FolderMade::Ready) {
            return made;
        }
    }
    return FolderMade::Ready;
}

bool EntryWayIsBlocked(const EntryPath& entry) {
    for (const std::string& folder : entry.FoldersOnPath()) {
        if (!PathExists(folder)) {
            return false; // made by the run from here on
        }
        if (!FolderIsThere(folder) || !FolderLiesInside(folder)) {
            return true;
        }
    }
    return false;
}
