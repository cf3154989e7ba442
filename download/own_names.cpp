#include "download/own_names.h"

#include <algorithm>

#include "download/kill_process.h"
#include "download/release_record.h"
#include "download/run_undo.h"
#include "platform/file_replace.h"
#include "platform/file_steps.h"
#include "platform/program_folder.h"
#include "platform/working_file.h"
#include "signing/trust_anchor.h"

namespace {

std::string LastComponent(const std::string& path) {
    return path.substr(path.rfind('/') + 1);
}

// path is the working directory's own name, or the very file or folder standing there.
bool IsWorkingFolders(const std::string& path, const std::string& name) {
    if (name.empty()) {
        return false;
    }
    const bool named =
        ImageNamesEqual(LastComponent(path), name) && SameFileOrFolder(FolderOfPath(path), ".");
    return named || SameFileOrFolder(path, name);
}

// The log file's name would make the log unwritable and stop an unattended run at the error
// box; the undo folder holds what puts the run back.
bool IsOwnFolder(const std::string& folder, const OwnNamesOfRun& own) {
    return IsWorkingFolders(folder, std::string(RunUndo::FolderName)) ||
           IsWorkingFolders(folder, own.LogName);
}

bool IsOwnFile(const std::string& file, const OwnNamesOfRun& own) {
    if (IsWorkingFolders(file, std::string(RunUndo::FolderName))) {
        return true;
    }
    // From an unsigned list, the key would make only its author's releases install from then
    // on, and the record would refuse the publisher's next release as older.
    return !own.Signed && (LandsBesideProgram(file, PublisherKeyFileName) ||
                           LandsOnWorkingFile(file, ReleaseFileName));
}

} // namespace

bool ReachesCorvanesOwn(const EntryPath& entry, const OwnNamesOfRun& own) {
    const std::vector<std::string> folders = entry.FoldersOnPath();
    return std::any_of(folders.begin(), folders.end(),
                       [&own](const std::string& folder) { return IsOwnFolder(folder, own); }) ||
           IsOwnFile(entry.OnDisk(), own);
}

bool IsThePublishersKey(const EntryPath& entry) {
    return LandsBesideProgram(entry.OnDisk(), PublisherKeyFileName);
}
