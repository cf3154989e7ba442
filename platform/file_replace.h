#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "encoding/path_text.h"
#include "platform/system_cause.h"

// What a replace gives instead of a byte count when nothing was written.
// Refused: the target is not one to replace (a folder, a file without any write permission
// bit, a folder missing or leading out of the working directory); a run goes on without it.
inline constexpr std::int64_t WriteRefused = -1;
// Failed: the system could not do it (no space, the file in use, an I/O error, access denied);
// a run that meets this cannot complete.
inline constexpr std::int64_t WriteFailed = -2;

// Whose file a replace is for: an entry's file without any write permission bit is kept (its
// owner made it so); the program's own file in the working directory (its release record) is
// replaced whatever its mode, as the files of its undo folder are.
enum class TargetOwner { Entry, Program };

// Told around the moment a PendingFile takes its target's place, so that what stood there can
// be kept and put back later.
class ReplaceGuard {
public:
    virtual ~ReplaceGuard() = default;
    // Right before: whatever stands at path (existed: it does) may be moved away, and the
    // change recorded. false: path must stay as it is, and the replace gives -1.
    [[nodiscard]] virtual bool BeforeReplace(const std::string& path, bool existed) = 0;
    // The replace failed after BeforeReplace said yes: what was moved away goes back.
    virtual void ReplaceFailed(const std::string& path, bool existed) = 0;
};

// Tests only: every temporary file has a name from its start, as on a file system that cannot
// make a file without one (Windows names them all anyway). The program never sets it.
inline std::atomic<bool> NamedTemporaryFilesOnly{false};

// A file being filled under a temporary name ("corvane-XXXXXX.part", so a person sees whose
// it is), that replaces its target whole once complete. Until then no installed file is
// touched; whatever way it ends without replacing, the temporary file is removed.
class PendingFile {
public:
    // A new, empty temporary file in folder ("." for the working directory); nullptr when
    // none can be made there.
    [[nodiscard]] static std::unique_ptr<PendingFile> Create(const std::string& folder);
    virtual ~PendingFile() = default;

    // Appends data; false once any write failed (the disk is full, say). After a failure
    // the temporary file is already gone and every later call fails.
    [[nodiscard]] virtual bool Append(std::string_view data) = 0;

    // Empties the file, for a body that is fetched again from its first byte; false when it
    // cannot be (the file is then as after a failed Append).
    [[nodiscard]] virtual bool Restart() = 0;

    // Replaces path ('/' separates folders) with what was appended and returns the byte
    // count, WriteRefused or WriteFailed. Refuses a path that is a folder or an existing file
    // without any write permission bit; with a guard, also one whose folder is missing or lies
    // outside the working directory. A guard that says no fails it. The new file keeps the old
    // one's permission bits, never its set-user-ID or set-group-ID bit. Within a file system this
    // is one link or rename of the very file written, never of whatever its temporary name may
    // lead to by then; across file systems the content is first copied to a temporary file
    // beside path. Without a byte count path is untouched. With a guard, it is asked right before
    // the target is touched and told when that failed. The program's own file is replaced whatever
    // its permission bits.
    [[nodiscard]] virtual std::int64_t ReplaceTarget(const std::string& path,
                                                     ReplaceGuard* guard = nullptr,
                                                     TargetOwner owner = TargetOwner::Entry) = 0;
    // The file is complete and waits to replace its target: it keeps its content under a
    // temporary name and lets go of what the system holds open for it, so that a release of
    // more files than a program may keep open can wait whole. Only ReplaceTarget may follow; it
    // fails (WriteFailed, path untouched) when the name no longer leads to the very file parked,
    // say another user swapped a link or a file in. false when it cannot (the file is then as
    // after a failed Append). Where open files are not so limited (Windows), nothing changes.
    [[nodiscard]] virtual bool Park() { return true; }
    // Why the first failed call failed, as the system said; not Known() before any failure.
    [[nodiscard]] virtual const SystemCause& FailureCause() const = 0;
};

// Writes data as the whole content of path through a PendingFile beside it and returns the
// number of bytes written, or -1 (path untouched). Never throws.
[[nodiscard]] inline std::int64_t ReplaceFileWhole(const std::string& path, std::string_view data,
                                                   TargetOwner owner = TargetOwner::Entry) {
    if (path.empty() || path.back() == '/') {
        return -1;
    }
    const std::unique_ptr<PendingFile> file = PendingFile::Create(FolderOfPath(path));
    if (!file || !file->Append(data)) {
        return -1; // missing folder or no write access: nothing is created
    }
    return std::max<std::int64_t>(file->ReplaceTarget(path, nullptr, owner), -1);
}
