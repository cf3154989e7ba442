#include "platform/folder_lock.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// A write lock on the file "corvane-lock" inside the folder, bound to this open file (an open
// file description lock, which no child inherits and a killed process frees at once). Only who
// may write the folder can make the file, and only its owner may open it (mode 0600): a user
// who may only read the folder cannot hold off its updates. The file goes when the run ends; a
// killed run's is taken over by the next.
class HeldLockFile final : public WorkingFolderLock {
public:
    explicit HeldLockFile(int fd) : Fd(fd) {}
    ~HeldLockFile() override {
        if (Fd >= 0) {
            // Gone by name while still held: a run that opens it meanwhile finds it was not the
            // file at the name any more, and tries again.
            unlink(WorkingFolderLock::FileName);
            close(Fd);
        }
    }
    HeldLockFile(const HeldLockFile&) = delete;
    HeldLockFile& operator=(const HeldLockFile&) = delete;

private:
    int Fd;
};

bool LockWhole(int fd) {
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    int locked = 0;
    do {
        locked = fcntl(fd, F_OFD_SETLK, &whole);
    } while (locked != 0 && errno == EINTR);
    return locked == 0;
}

// The file locked is still the one at the name (an ending run may have removed it meanwhile).
bool StillAtTheName(int fd) {
    struct stat held {};
    struct stat named {};
    return fstat(fd, &held) == 0 && lstat(WorkingFolderLock::FileName, &named) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

// True when the system lists a lock on the file st names (a held lock shows in /proc/locks as
// "MAJOR:MINOR:INODE", the device's numbers in hex). Where the list cannot be read, the file
// counts as held.
bool LockedBySomeone(const struct stat& file) {
    std::FILE* locks = std::fopen("/proc/locks", "re");
    if (locks == nullptr) {
        return true;
    }
    char wanted[64];
    std::snprintf(wanted, sizeof wanted, " %02x:%02x:%" PRIuMAX " ", major(file.st_dev),
                  minor(file.st_dev), static_cast<std::uintmax_t>(file.st_ino));
    bool found = false;
    char line[512];
    while (!found && std::fgets(line, sizeof line, locks) != nullptr) {
        found = std::string(line).find(wanted) != std::string::npos;
    }
    std::fclose(locks);
    return found;
}

// A lock file this user may not open (another user's, left by a killed run of theirs) blocks
// nobody when no process holds it: who may write the folder may remove it. A run of theirs
// that opened it just before finds it gone from the name and tries again.
bool RemovedStaleLock() {
    struct stat file {};
    if (faccessat(AT_FDCWD, ".", W_OK, AT_EACCESS) != 0 ||
        lstat(WorkingFolderLock::FileName, &file) != 0 || !S_ISREG(file.st_mode) ||
        LockedBySomeone(file)) {
        return false;
    }
    return unlink(WorkingFolderLock::FileName) == 0;
}

} // namespace

std::unique_ptr<WorkingFolderLock> WorkingFolderLock::Take() {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int fd = open(FileName, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno == EACCES && RemovedStaleLock()) {
            continue;
        }
        if (fd < 0) {
            // A folder this user cannot write: the run can change nothing there, and goes on as
            // it would have. In one it can, the file is another user's, held by their run.
            const bool writable = faccessat(AT_FDCWD, ".", W_OK, AT_EACCESS) == 0;
            return writable ? nullptr : std::make_unique<HeldLockFile>(-1);
        }
        if (!LockWhole(fd)) {
            const bool held = errno == EAGAIN || errno == EACCES;
            close(fd);
            return held ? nullptr
                        : std::make_unique<HeldLockFile>(-1); // a file system without locks
        }
        if (StillAtTheName(fd)) {
            return std::make_unique<HeldLockFile>(fd);
        }
        close(fd);
    }
    return nullptr;
}
