/*
 * Carries out single moves, removals, creations and appends so that they last through a power cut.
 * The changing steps open the parent folder through FolderInside and then name just the last part
 * of the path relative to it, so a folder swapped in the path afterwards does not redirect them. A
 * move across file systems becomes a copy, a sync and then a removal. The steps that only look use
 * the path directly and are not confined to the working directory.
 */
#include "platform/file_steps.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/fault_point.h"
#include "platform/file_replace.h"
#include "platform/linux/descriptor_io.h"
#include "platform/linux/descriptor_place.h"
#include "platform/linux/folder_inside.h"
#include "platform/linux/temporary_name.h"

namespace {

// Closes its descriptor on whichever return is taken. It may hold the -1 of a failed open, so
// callers test Get() first; it is not copyable because two owners would close the same number
// twice.
class Descriptor {
public:
    explicit Descriptor(int fd) : Fd(fd) {}
    ~Descriptor() {
        if (Fd >= 0) {
            close(Fd);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    [[nodiscard]] int Get() const { return Fd; }

private:
    int Fd;
};

// A new file in folder under a fresh temporary name (which the sweep of leftovers knows, should
// the run be killed before it is renamed); -1 when none can be made.
int MakeTemporaryIn(const FolderInside& folder, std::string& name) {
    // O_EXCL makes a taken name fail with EEXIST, and that alone is worth another name; any other
    // error would only repeat.
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = TemporaryFileName();
        const int fd = openat(folder.Get(), name.c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    return -1;
}

// from's content and permission bits into a file that then replaces to; from stays.
bool CopyReplacing(const std::string& from, const FolderInside& toFolder, const std::string& to) {
    // A link at from fails to open here, so a link is not moved across file systems.
    const Descriptor source(open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    struct stat status {};
    if (source.Get() < 0 || fstat(source.Get(), &status) != 0) {
        return false;
    }
    std::string name;
    const Descriptor copy(MakeTemporaryIn(toFolder, name));
    if (copy.Get() < 0) {
        return false;
    }
    // The order matters: the mode is set after the content because writing can clear set-ID bits,
    // and fsync comes before the placing so that the final name does not become durable ahead of
    // its data.
    struct stat ours {};
    // Placed by its descriptor: the temporary name may have been swapped for another's file by
    // whoever else can write the folder.
    const bool written =
        CopyContent(source.Get(), copy.Get()) && fchmod(copy.Get(), status.st_mode & 07777) == 0 &&
        fsync(copy.Get()) == 0 && fstat(copy.Get(), &ours) == 0 && PassFaultPoint() &&
        PlaceDescriptor(copy.Get(), toFolder.Get(), NameOfPath(to));
    // Placing adds a name and leaves the temporary one, so that one has to go after a success too.
    RemoveIfOurs(ours, toFolder.Get(), name);
    return written;
}

// Makes the folder's list of names durable; false when the system could not. A file system
// that syncs no folder (EINVAL) keeps its names with its files.
[[nodiscard]] bool SyncOpenFolder(const FolderInside& folder) {
    // Opened through the descriptor already held, so the folder's path is not looked up a second
    // time.
    const Descriptor readable(openat(folder.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return readable.Get() >= 0 && (fsync(readable.Get()) == 0 || errno == EINVAL);
}

} // namespace

bool PathExists(const std::string& path) {
    // lstat sees the link itself, so a link that leads nowhere still counts as something standing
    // there.
    struct stat status {};
    return lstat(path.c_str(), &status) == 0;
}

bool IsRealFolder(const std::string& path) {
    struct stat status {};
    return lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool MoveFileReplacing(const std::string& from, const std::string& to) {
    // A false here ends the step before anything is touched.
    if (!PassFaultPoint()) {
        return false;
    }
    const std::optional<FolderInside> fromFolder = FolderInside::Open(FolderOfPath(from));
    const std::optional<FolderInside> toFolder = FolderInside::Open(FolderOfPath(to));
    if (!fromFolder || !toFolder) {
        return false;
    }
    if (renameat(fromFolder->Get(), NameOfPath(from).c_str(), toFolder->Get(),
                 NameOfPath(to).c_str()) == 0) {
        // Both folders' names must last; a caller records before it moves, so a false here
        // after the move is safe to take as a failure.
        const bool toSynced = SyncOpenFolder(*toFolder);
        // toSynced is already worked out and this sync stands left of the &&, so both folders are
        // synced even when one fails.
        return SyncOpenFolder(*fromFolder) && toSynced;
    }
    // errno is still that of renameat. to is made durable before from is removed, so a power cut
    // in between leaves the file in both places rather than in neither.
    if (errno != EXDEV || !CopyReplacing(from, *toFolder, to) || !SyncOpenFolder(*toFolder)) {
        return false;
    }
    return RemoveFileIfThere(from);
}

bool RemoveFileIfThere(const std::string& path) {
    if (!PassFaultPoint()) {
        return false;
    }
    const std::optional<FolderInside> folder = FolderInside::Open(FolderOfPath(path));
    if (!folder) {
        // With the folder gone, nothing can stand at path: for "undo/a" without "undo" the answer
        // is true. A folder that exists but could not be opened inside the working directory gives
        // false.
        return !PathExists(FolderOfPath(path));
    }
    const std::string name = NameOfPath(path);
    struct stat status {};
    if (fstatat(folder->Get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        // Already gone counts as success, so a removal can be repeated; any other error leaves the
        // question open and gives false.
        return errno == ENOENT;
    }
    if (S_ISDIR(status.st_mode) || unlinkat(folder->Get(), name.c_str(), 0) != 0) {
        return false;
    }
    return SyncOpenFolder(*folder);
}

bool SameFileOrFolder(const std::string& a, const std::string& b) {
    struct stat first {};
    struct stat second {};
    // Inode numbers repeat between file systems, so the device must match as well. A path that
    // leads nowhere gives false, even compared with itself.
    return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

bool MakeFolder(const std::string& path) {
    if (!PassFaultPoint()) {
        return false;
    }
    const std::optional<FolderInside> folder = FolderInside::Open(FolderOfPath(path));
    // mkdirat fails on whatever already stands there, an existing folder included, so true means
    // this call made it. The umask narrows 0777.
    if (!folder || mkdirat(folder->Get(), NameOfPath(path).c_str(), 0777) != 0) {
        return false;
    }
    return SyncOpenFolder(*folder);
}

void RemoveFolderIfEmpty(const std::string& path) {
    if (!PassFaultPoint()) {
        return;
    }
    const std::optional<FolderInside> folder = FolderInside::Open(FolderOfPath(path));
    // The system itself refuses a folder that still holds something, so no separate check can go
    // stale before the removal.
    if (folder && unlinkat(folder->Get(), NameOfPath(path).c_str(), AT_REMOVEDIR) == 0) {
        (void)SyncOpenFolder(*folder); // nothing is promised of a folder that goes
    }
}

bool AppendDurably(const std::string& path, std::string_view text) {
    if (!PassFaultPoint()) {
        return false;
    }
    const std::optional<FolderInside> folder = FolderInside::Open(FolderOfPath(path));
    if (!folder) {
        return false;
    }
    // O_NOFOLLOW refuses a link at the name, and 0600 applies only when the file is created here.
    // A false from the later fsync can still leave the text in the file.
    const Descriptor file(openat(folder->Get(), NameOfPath(path).c_str(),
                                 O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    return file.Get() >= 0 && WriteAll(file.Get(), text) && fsync(file.Get()) == 0;
}

std::optional<std::string> ReadWholeFile(const std::string& path) {
    const Descriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (file.Get() < 0) {
        return std::nullopt;
    }
    std::string content;
    char block[65536];
    while (true) {
        // A short read is not the end, only 0 is: 100000 bytes may come as 65536, 34464 and then
        // 0. An error part way drops what was read, so a partial file is not returned as whole.
        const ssize_t got = read(file.Get(), block, sizeof block);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return std::nullopt;
        }
        if (got == 0) {
            return content;
        }
        content.append(block, static_cast<std::size_t>(got));
    }
}

std::vector<std::string> FolderNames(const std::string& path) {
    std::vector<std::string> names;
    DIR* folder = opendir(path.c_str());
    if (folder == nullptr) {
        return names;
    }
    while (const dirent* entry = readdir(folder)) {
        // Copied because the next readdir may overwrite the entry.
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    closedir(folder);
    return names;
}

void SyncFolder(const std::string& path) {
    // Best effort: a folder that cannot be opened or synced goes unreported, unlike in
    // SyncOpenFolder, whose result the steps above pass on.
    const Descriptor folder(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.Get() >= 0) {
        fsync(folder.Get());
    }
}
