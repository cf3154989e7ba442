/*
 * Gives an open file a name through its descriptor and tells by device and inode number whether a
 * name still leads to it. PlaceDescriptor tries a plain link first; when the name is taken, it
 * links a fresh name and renames that over the old one. errno carries the reason for a failure
 * back to the caller.
 */
#include "platform/linux/descriptor_place.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "platform/linux/temporary_name.h"

bool LinkDescriptor(int fd, int folder, const std::string& name) {
    // This entry leads to the open file itself, so following it links that file even while it has
    // no name.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (linkat(AT_FDCWD, self.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        return true;
    }
    // Without /proc, the call that needs no path (which the system allows privileged users).
    return errno == ENOENT && access("/proc/self/fd", F_OK) != 0 &&
           linkat(fd, "", folder, name.c_str(), AT_EMPTY_PATH) == 0;
}

bool LinkFreshName(int fd, int folder, const std::string& prefix, std::string& name) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = prefix + TemporaryFileName();
        if (LinkDescriptor(fd, folder, candidate)) {
            name = std::move(candidate);
            return true;
        }
        if (errno != EEXIST) {
            return false;
        }
    }
    return false;
}

bool IsFileAt(const struct stat& ours, int folder, const std::string& name) {
    struct stat there {};
    return fstatat(folder, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISREG(there.st_mode) && there.st_dev == ours.st_dev && there.st_ino == ours.st_ino;
}

void RemoveIfOurs(const struct stat& ours, int folder, const std::string& name) {
    if (IsFileAt(ours, folder, name)) {
        (void)unlinkat(folder, name.c_str(), 0);
    }
}

bool PlaceDescriptor(int fd, int folder, const std::string& name) {
    if (LinkDescriptor(fd, folder, name)) {
        return true;
    }
    std::string fresh;
    struct stat ours {};
    // linkat never replaces, so EEXIST alone leads on to the rename; EXDEV or ENOENT goes back to
    // the caller unchanged.
    if (errno != EEXIST || fstat(fd, &ours) != 0 || !LinkFreshName(fd, folder, "", fresh)) {
        return false;
    }
    if (renameat(folder, fresh.c_str(), folder, name.c_str()) != 0) {
        // Kept because the cleanup's own calls may overwrite it.
        const int error = errno;
        RemoveIfOurs(ours, folder, fresh);
        errno = error;
        return false;
    }
    if (IsFileAt(ours, folder, name)) {
        return true;
    }
    // The fresh name was swapped before the rename: what it put at name goes, never to be
    // taken for the file written.
    (void)unlinkat(folder, name.c_str(), 0);
    RemoveIfOurs(ours, folder, fresh);
    // PlaceIn answers ENOENT by copying the content beside the target.
    errno = ENOENT;
    return false;
}
