/*
 * Decides whether a folder lies in the working directory by opening it first and then asking /proc
 * where the descriptor really is. Open resolves both folders this way, compares them with Within
 * and keeps the descriptor only when it passes.
 */
#include "platform/linux/folder_inside.h"

#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_steps.h"

namespace {

// Where an open descriptor really is, every link resolved.
std::string RealPathOf(int fd) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    char path[PATH_MAX];
    // readlink adds no terminating zero, so the string is built from the returned length.
    const ssize_t length = readlink(self.c_str(), path, sizeof path - 1);
    return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
}

// The character after root must be a slash: for "/home/a", "/home/a/b" passes and "/home/ab" does
// not. Root "/" already ends in one. An empty root, from a failed lookup, matches nothing.
bool Within(const std::string& path, const std::string& root) {
    return !root.empty() &&
           (path == root || (path.starts_with(root) && (root == "/" || path[root.size()] == '/')));
}

} // namespace

std::optional<FolderInside> FolderInside::Open(const std::string& folder) {
    const int here = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    const int fd = open(folder.empty() ? "." : folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    const bool inside = here >= 0 && fd >= 0 && Within(RealPathOf(fd), RealPathOf(here));
    if (here >= 0) {
        close(here);
    }
    if (!inside) {
        if (fd >= 0) {
            close(fd);
        }
        return std::nullopt;
    }
    return FolderInside(fd);
}

FolderInside::~FolderInside() {
    // A moved-from object holds -1 and closes nothing.
    if (Fd >= 0) {
        close(Fd);
    }
}

bool FolderLiesInside(const std::string& folder) {
    return FolderInside::Open(folder).has_value();
}

bool NamesFileIn(const std::string& path, const std::string& folder, const std::string& name) {
    const std::size_t slash = path.find_last_of("/\\");
    // The slash stays with the folder, so "/x" gives "/" and not an empty path.
    const std::string pathFolder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
    struct stat mine {};
    struct stat theirs {};
    return last == name && stat(pathFolder.c_str(), &mine) == 0 &&
           stat(folder.c_str(), &theirs) == 0 && mine.st_dev == theirs.st_dev &&
           mine.st_ino == theirs.st_ino;
}
