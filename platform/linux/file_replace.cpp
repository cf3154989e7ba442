#include "platform/file_replace.h"

#include "platform/fault_point.h"
#include "platform/file_steps.h"
#include "platform/linux/descriptor_io.h"
#include "platform/linux/descriptor_place.h"
#include "platform/linux/folder_inside.h"
#include "platform/linux/temporary_name.h"

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Read once while the program is still single-threaded: reading the umask means setting it,
// and a file another thread made in between would get the wrong mode.
const mode_t ProcessUmask = [] {
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}();

// The bits a replaced file may keep: never set-user-ID or set-group-ID, which would move to a
// file with another owner and new content.
constexpr mode_t KeptModeBits = 01777;

// A new file under a fresh temporary name, prefix (a folder and '/', or nothing) before it,
// relative to folder; -1 when none can be made.
int MakeTemporaryIn(int folder, const std::string& prefix, std::string& name) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = prefix + TemporaryFileName();
        const int fd =
            openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    return -1;
}

// A file in folder that has no name at all until it is complete, so a run killed while it
// writes leaves nothing behind; -1 where the file system cannot make one.
int MakeNamelessIn(int folder, const std::string& name) {
    if (NamedTemporaryFilesOnly) {
        errno = EOPNOTSUPP;
        return -1;
    }
    return openat(folder, name.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
}

bool CopyInto(int from, int to) {
    return lseek(from, 0, SEEK_SET) == 0 && CopyContent(from, to);
}

// The same file as when it was parked: the same inode, owner, links, size and times. Nobody
// but its owner could have made another file of that owner's at that inode meanwhile.
bool Unchanged(const struct stat& parked, const struct stat& now) {
    return S_ISREG(now.st_mode) && now.st_dev == parked.st_dev && now.st_ino == parked.st_ino &&
           now.st_uid == parked.st_uid && now.st_nlink == parked.st_nlink &&
           now.st_size == parked.st_size && now.st_mtim.tv_sec == parked.st_mtim.tv_sec &&
           now.st_mtim.tv_nsec == parked.st_mtim.tv_nsec &&
           now.st_ctim.tv_sec == parked.st_ctim.tv_sec &&
           now.st_ctim.tv_nsec == parked.st_ctim.tv_nsec;
}

class PosixPendingFile final : public PendingFile {
public:
    // name empty: the file has none yet, and is placed at its target by its descriptor.
    PosixPendingFile(int fd, std::string name) : Fd(fd), Name(std::move(name)) {}
    ~PosixPendingFile() override { Discard(); }
    PosixPendingFile(const PosixPendingFile&) = delete;
    PosixPendingFile& operator=(const PosixPendingFile&) = delete;

    bool Append(std::string_view data) override {
        if (Fd < 0 || !WriteAll(Fd, data)) {
            NoteFailure();
            Discard(); // a full disk gets its space back at once
            return false;
        }
        Size += static_cast<std::int64_t>(data.size());
        return true;
    }

    bool Restart() override {
        if (Fd < 0 || ftruncate(Fd, 0) != 0 || lseek(Fd, 0, SEEK_SET) != 0) {
            NoteFailure();
            Discard();
            return false;
        }
        Size = 0;
        return true;
    }

    std::int64_t ReplaceTarget(const std::string& path, ReplaceGuard* guard,
                               TargetOwner owner) override {
        if (Parked) {
            Reopen();
        }
        const std::int64_t result =
            guard != nullptr ? ReplaceGuarded(path, *guard, owner) : Replace(path, owner);
        Discard();
        return result;
    }

    bool Park() override {
        if (Parked) {
            return true;
        }
        // Named in the working directory, where a killed run's next start sweeps such names.
        if (Fd < 0 || (Name.empty() && !LinkFreshName(Fd, AT_FDCWD, "./", Name)) ||
            fstat(Fd, &Parked.emplace()) != 0) {
            Parked.reset();
            NoteFailure();
            Discard();
            return false;
        }
        const bool closed = close(Fd) == 0;
        Fd = -1;
        if (!closed) {
            NoteFailure();
            Discard();
            return false;
        }
        return true;
    }

    const SystemCause& FailureCause() const override { return Cause; }

private:
    // Keeps the system's reason for the first failure (errno, right after the call that failed).
    void NoteFailure() {
        if (!Cause.Known()) {
            Cause = LastSystemCause();
        }
    }
    std::int64_t Failed() {
        NoteFailure();
        return WriteFailed;
    }

    // The parked file back by its name, which another user may have swapped for a link or a
    // file of their own: no link is followed, and anything but the very file parked leaves the
    // file closed, so the write fails before its target is touched.
    void Reopen() {
        Fd = open(Name.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        struct stat now {};
        if (Fd >= 0 && (fstat(Fd, &now) != 0 || !Unchanged(*Parked, now))) {
            close(Fd);
            Fd = -1;
            errno = ENOENT; // the file parked is no longer at its name
        }
        if (Fd < 0) {
            NoteFailure();
        }
    }

    // Whether path may be replaced (0) or is refused: a folder, or a read-only file. Looked
    // up within folder when given, by its name there. exists and mode tell what stands there
    // and the mode the new file will have.
    std::int64_t Check(const std::string& path, const FolderInside* folder, TargetOwner owner,
                       bool& exists, mode_t& mode) const {
        if (path.empty() || path.back() == '/') {
            return WriteRefused;
        }
        struct stat existing {};
        exists = folder != nullptr ? fstatat(folder->Get(), NameOfPath(path).c_str(), &existing,
                                             AT_SYMLINK_NOFOLLOW) == 0
                                   : lstat(path.c_str(), &existing) == 0;
        const bool readOnly = (existing.st_mode & 0222) == 0 && owner == TargetOwner::Entry;
        if (exists && (S_ISDIR(existing.st_mode) || readOnly)) {
            return WriteRefused;
        }
        mode = exists && S_ISREG(existing.st_mode) ? (existing.st_mode & KeptModeBits)
                                                   : (0666 & ~ProcessUmask);
        return 0;
    }

    // Gives the file its mode and makes its data durable.
    [[nodiscard]] bool Ready(mode_t mode) const {
        return Fd >= 0 && fchmod(Fd, mode) == 0 && fsync(Fd) == 0;
    }

    // The file takes name's place in folder by its descriptor. It is copied beside it first
    // when folder lies on another file system, or when the file can no longer be linked: a
    // stranger took its temporary name away, or swapped the fresh one. Its temporary name, if
    // it still has it, then goes.
    [[nodiscard]] bool PlaceIn(int folder, const std::string& name, mode_t mode) {
        const bool placed = PlaceDescriptor(Fd, folder, name) ||
                            ((errno == EXDEV || errno == ENOENT) && CopyBeside(folder, name, mode));
        if (!placed) {
            NoteFailure();
            return false;
        }
        RemoveName();
        return true;
    }

    // An entry's write: confined to the working directory through its opened folder, whose
    // name nobody can swap for a link in between. The guard moves the old file away first, so
    // the file is linked right at path: a nameless one leaves no temporary name behind,
    // whatever moment a kill comes.
    std::int64_t ReplaceGuarded(const std::string& path, ReplaceGuard& guard, TargetOwner owner) {
        if (Fd < 0) {
            return Failed(); // the body could not be written whole, or a parked one was swapped
        }
        const std::optional<FolderInside> folder = FolderInside::Open(FolderOfPath(path));
        if (!folder) {
            return WriteRefused; // missing, no folder, or outside the working directory
        }
        bool exists = false;
        mode_t mode = 0;
        if (const std::int64_t refused = Check(path, &*folder, owner, exists, mode); refused != 0) {
            return refused;
        }
        if (!Ready(mode) || !guard.BeforeReplace(path, exists)) {
            return Failed();
        }
        if (!PassFaultPoint() || !PlaceIn(folder->Get(), NameOfPath(path), mode)) {
            NoteFailure();
            guard.ReplaceFailed(path, exists);
            return WriteFailed;
        }
        const int readable = openat(folder->Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (readable >= 0) {
            fsync(readable);
            close(readable);
        }
        return Size;
    }

    std::int64_t Replace(const std::string& path, TargetOwner owner) {
        bool exists = false;
        mode_t mode = 0;
        if (const std::int64_t refused = Check(path, nullptr, owner, exists, mode); refused != 0) {
            return refused;
        }
        if (!Ready(mode) || !PassFaultPoint()) {
            return Failed();
        }
        const int folder = open(FolderOfPath(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder < 0) {
            return errno == ENOENT || errno == ENOTDIR ? WriteRefused : Failed(); // no folder
        }
        const bool placed = PlaceIn(folder, NameOfPath(path), mode);
        close(folder);
        return placed ? Size : WriteFailed;
    }

    // Another file system: the content goes into a new file in the target's folder first, which
    // then takes the target's place by its descriptor, so the target is never partial.
    [[nodiscard]] bool CopyBeside(int folder, const std::string& name, mode_t mode) {
        std::string named; // stays empty for a nameless copy
        int copy = MakeNamelessIn(folder, ".");
        if (copy < 0) {
            copy = MakeTemporaryIn(folder, "", named);
        }
        struct stat ours {};
        if (copy < 0 || fstat(copy, &ours) != 0) {
            if (copy >= 0) {
                close(copy);
            }
            return false;
        }
        const bool placed = fchmod(copy, mode) == 0 && CopyInto(Fd, copy) && fsync(copy) == 0 &&
                            PlaceDescriptor(copy, folder, name);
        const int error = errno;
        if (!named.empty()) {
            RemoveIfOurs(ours, folder, named);
        }
        close(copy);
        errno = error;
        return placed;
    }

    // The temporary name goes while it is still this file's: a name swapped for another file
    // is not Corvane's to remove.
    void RemoveName() {
        if (Name.empty()) {
            return;
        }
        struct stat ours {};
        if (Fd >= 0 && fstat(Fd, &ours) == 0) {
            RemoveIfOurs(ours, AT_FDCWD, Name);
        } else if (Parked) {
            RemoveIfOurs(*Parked, AT_FDCWD, Name);
        }
        Name.clear();
    }

    void Discard() {
        RemoveName();
        if (Fd >= 0) {
            close(Fd);
            Fd = -1;
        }
    }

    int Fd;
    std::string Name;
    // Named and closed until it replaces its target; what it was then.
    std::optional<struct stat> Parked;
    std::int64_t Size = 0;
    SystemCause Cause;
};

// A signed run holds every changed file of its release open until all are in: many files may
// need more descriptors than the soft limit gives.
bool RaisedOpenFileLimit() {
    struct rlimit limit {};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) {
        return false;
    }
    limit.rlim_cur = limit.rlim_max;
    return setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

} // namespace

std::unique_ptr<PendingFile> PendingFile::Create(const std::string& folder) {
    const std::string where = folder.empty() ? "." : folder;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (const int nameless = MakeNamelessIn(AT_FDCWD, where); nameless >= 0) {
            return std::make_unique<PosixPendingFile>(nameless, std::string());
        }
        std::string name;
        if (const int fd = MakeTemporaryIn(AT_FDCWD, where + "/", name); fd >= 0) {
            return std::make_unique<PosixPendingFile>(fd, std::move(name));
        }
        if (errno != EMFILE || !RaisedOpenFileLimit()) {
            break;
        }
    }
    return nullptr;
}
