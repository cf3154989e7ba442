#include "platform/folder_lock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// flock on the folder's own descriptor: bound to this open file, which no child inherits.
class FolderFlock final : public WorkingFolderLock {
public:
    explicit FolderFlock(int fd) : Fd(fd) {}
    ~FolderFlock() override {
        if (Fd >= 0) {
            close(Fd);
        }
    }
    FolderFlock(const FolderFlock&) = delete;
    FolderFlock& operator=(const FolderFlock&) = delete;

private:
    int Fd;
};

} // namespace

std::unique_ptr<WorkingFolderLock> WorkingFolderLock::Take() {
    const int fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return std::make_unique<FolderFlock>(-1);
    }
    int locked = 0;
    do {
        locked = flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked == 0) {
        return std::make_unique<FolderFlock>(fd);
    }
    const bool held = errno == EWOULDBLOCK;
    close(fd);
    return held ? nullptr : std::make_unique<FolderFlock>(-1); // -1: a file system without locks
}
