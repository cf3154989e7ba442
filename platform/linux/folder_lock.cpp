#include "platform/folder_lock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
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

} // namespace

std::unique_ptr<WorkingFolderLock> WorkingFolderLock::Take() {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int fd = open(FileName, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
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
