#include "download/release_record.h"

#include <memory>
#include <string_view>

#include "platform/working_file.h"

InstalledRelease ReadInstalledRelease() {
    InstalledRelease installed;
    const WorkingFile file = ReadWorkingFile(ReleaseFileName, 64);
    if (file.State == WorkingFile::Kind::Missing) {
        return installed;
    }
    installed.State = InstalledRelease::Kind::Unreadable;
    std::string_view line = file.Content;
    // As written, or as an editor may have saved it again.
    for (const std::string_view end : {"\r\n", "\n"}) {
        if (line.ends_with(end)) {
            line.remove_suffix(end.size());
            break;
        }
    }
    if (file.State == WorkingFile::Kind::Read && IsReleaseTime(line)) {
        installed.State = InstalledRelease::Kind::Time;
        installed.Time = std::string(line);
    }
    return installed;
}

std::unique_ptr<PendingFile> PrepareReleaseRecord(const std::string& time) {
    std::unique_ptr<PendingFile> file = PendingFile::Create(".");
    if (!file || !file->Append(time + "\n")) {
        return nullptr;
    }
    return file;
}

std::int64_t RecordRelease(PendingFile& record, ReplaceGuard& guard) {
    return record.ReplaceTarget(ReleaseFileName, &guard, TargetOwner::Program);
}
