#include "download/own_names.h"

#include <algorithm>
#include <string_view>

#include "download/install_id.h"
#include "download/kept_partials.h"
#include "download/release_record.h"
#include "download/run_undo.h"
#include "encoding/ascii.h"
#include "encoding/path_text.h"
#include "platform/file_replace.h"
#include "platform/file_steps.h"
#include "platform/folder_lock.h"
#include "platform/program_folder.h"
#include "platform/temporary_file_name.h"
#include "signing/trust_anchor.h"
#include "text/log_file.h"

namespace {

// path is the working directory's own name, or the very file or folder standing there.
bool IsWorkingFolders(const std::string& path, const std::string& name) {
    if (name.empty()) {
        return false;
    }
    const bool named =
        EqualsIgnoringCase(NameOfPath(path), name) && SameFileOrFolder(FolderOfPath(path), ".");
    return named || SameFileOrFolder(path, name);
}

// Any run's log file ("updated_" and the date, ".log"): this run's would be unwritable, and
// an earlier one is the record of what that run did.
bool IsLogFile(const std::string& path, const OwnNamesOfRun& own) {
    return IsWorkingFolders(path, own.LogName) ||
           (IsLogFileName(NameOfPath(path)) && SameFileOrFolder(FolderOfPath(path), "."));
}

// One question for the file and for every folder on its way: a name the run keeps of its own.
// Only the file itself may be the publisher's key or the release record, and only in a signed
// run: from an unsigned list, the key would make only its author's releases install from then
// on, and the record would refuse the publisher's next release as older; as folders, they
// would make every later run fail at the key or refuse every release.
bool IsOwnName(const std::string& path, bool asFile, const OwnNamesOfRun& own) {
    if (IsWorkingFolders(path, std::string(RunUndo::FolderName)) ||
        IsWorkingFolders(path, WorkingFolderLock::FileName) ||
        IsWorkingFolders(path, PartialFolderName) || IsWorkingFolders(path, ReleaseSumsName) ||
        IsWorkingFolders(path, ReleaseSignatureName) || IsWorkingFolders(path, ReleaseTagsName) ||
        IsWorkingFolders(path, InstallIdFileName) || IsWorkingFolders(path, OutcomeFileName) ||
        IsLogFile(path, own)) {
        return true;
    }
    if (asFile && own.Signed) {
        return false;
    }
    return IsWorkingFolders(path, ReleaseFileName) ||
           LandsBesideProgram(path, PublisherKeyFileName);
}

} // namespace

bool ReachesCorvanesOwn(const EntryPath& entry, const OwnNamesOfRun& own) {
    // Named as a temporary file, in any folder: a run makes such names there for itself, and its
    // sweep deletes them.
    if (IsTemporaryFileName(NameOfPath(entry.OnDisk()))) {
        return true;
    }
    const std::vector<std::string> folders = entry.FoldersOnPath();
    return std::any_of(
               folders.begin(), folders.end(),
               [&own](const std::string& folder) { return IsOwnName(folder, false, own); }) ||
           IsOwnName(entry.OnDisk(), true, own);
}

bool IsThePublishersKey(const EntryPath& entry) {
    return LandsBesideProgram(entry.OnDisk(), PublisherKeyFileName);
}
