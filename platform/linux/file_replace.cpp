#include "platform/file_replace.h"

#include "platform/fault_point.h"
#include "platform/file_steps.h"
#include "platform/linux/descriptor_io.h"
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

// A temporary file in folder: its descriptor and name, -1 when none could be made.
int MakeTemporary(const std::string& folder, std::string& name) {
    name = folder + "/corvane-XXXXXX.part";
    return mkostemps(name.data(), 5, O_CLOEXEC);
}

// A file in folder that has no name at all until it is complete, so a run killed while it
// writes leaves nothing behind; -1 where the file system cannot make one.
int MakeNameless(const std::string& folder) {
    return open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
}

// Gives a nameless file a fresh temporary name beside its target, just before the rename.
bool NameIt(int fd, const std::string& folder, std::string& name) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = folder + "/" + TemporaryFileName();
        if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            name = std::move(candidate);
            return true;
        }
        if (errno != EEXIST) {
            return false;
        }
    }
    return false;
}

bool CopyInto(int from, int to) {
    return lseek(from, 0, SEEK_SET) == 0 && CopyContent(from, to);
}

class PosixPendingFile final : public PendingFile {
public:
    // name empty: the file has none yet and gets one in folder when it replaces its target.
    PosixPendingFile(int fd, std::string name, std::string folder)
        : Fd(fd), Name(std::move(name)), Folder(std::move(folder)) {}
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
            Parked = false;
            Fd = open(Name.c_str(), O_RDWR | O_CLOEXEC);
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
        if (Fd < 0 || (Name.empty() && !NameIt(Fd, ".", Name))) {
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
        Parked = true;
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

    // An entry's write: confined to the working directory through its opened folder, whose
    // name nobody can swap for a link in between. The guard moves the old file away first, so
    // a nameless file gets its name right at path: a kill at any moment leaves no temporary
    // name behind.
    std::int64_t ReplaceGuarded(const std::string& path, ReplaceGuard& guard, TargetOwner owner) {
        if (Fd < 0) {
            return Failed(); // the body could not be written whole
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
        const std::string name = NameOfPath(path);
        if (!PassFaultPoint()) {
            NoteFailure();
            guard.ReplaceFailed(path, exists);
            return WriteFailed;
        }
        bool placed = false;
        if (Name.empty()) {
            const std::string self = "/proc/self/fd/" + std::to_string(Fd);
            placed =
                linkat(AT_FDCWD, self.c_str(), folder->Get(), name.c_str(), AT_SYMLINK_FOLLOW) == 0;
            placed = placed ||
                     (errno == EXDEV && NameIt(Fd, Folder, Name) && CopyBeside(path, mode) >= 0);
        } else {
            placed = renameat(AT_FDCWD, Name.c_str(), folder->Get(), name.c_str()) == 0 ||
                     (errno == EXDEV && CopyBeside(path, mode) >= 0);
            if (placed) {
                Name.clear();
            }
        }
        if (!placed) {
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
        if (!Ready(mode) || (Name.empty() && !NameIt(Fd, Folder, Name)) || !PassFaultPoint()) {
            return Failed();
        }
        if (rename(Name.c_str(), path.c_str()) == 0) {
            Name.clear(); // it is the target now
            return Size;
        }
        if (errno == EXDEV) {
            return CopyBeside(path, mode);
        }
        return errno == ENOENT || errno == ENOTDIR ? WriteRefused : Failed(); // no folder
    }

    // Another file system: copy into a temporary file in the target's folder, then rename
    // that one, so the target is never partial.
    std::int64_t CopyBeside(const std::string& path, mode_t mode) {
        std::string beside;
        const int fd = MakeTemporary(FolderOfPath(path), beside);
        if (fd < 0) {
            return Failed();
        }
        const bool copied = fchmod(fd, mode) == 0 && CopyInto(Fd, fd) && fsync(fd) == 0;
        const bool closed = close(fd) == 0;
        if (!copied || !closed || rename(beside.c_str(), path.c_str()) != 0) {
            NoteFailure();
            unlink(beside.c_str());
            return WriteFailed;
        }
        return Size;
    }

    void Discard() {
        if (Fd >= 0) {
            close(Fd);
            Fd = -1;
        }
        if (!Name.empty()) {
            unlink(Name.c_str());
            Name.clear();
        }
    }

    int Fd;
    std::string Name;
    std::string Folder;
    bool Parked = false; // named and closed until it replaces its target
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
        if (const int nameless = MakeNameless(where); nameless >= 0) {
            return std::make_unique<PosixPendingFile>(nameless, std::string(), where);
        }
        std::string name;
        if (const int fd = MakeTemporary(where, name); fd >= 0) {
            return std::make_unique<PosixPendingFile>(fd, std::move(name), where);
        }
        if (errno != EMFILE || !RaisedOpenFileLimit()) {
            break;
        }
    }
    return nullptr;
}
