#include "platform/working_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_replace.h"
#include "platform/linux/descriptor_io.h"
#include "platform/linux/folder_inside.h"

WorkingFile ReadWorkingFile(const std::string& name, std::size_t limit) {
    WorkingFile file;
    const int fd = open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0 && errno == ENOENT) {
        return file;
    }
    file.State = WorkingFile::Kind::Unusable;
    if (fd < 0) {
        return file;
    }
    struct stat status {};
    if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        if (std::optional<std::string> content = ReadAtMost(fd, limit)) {
            file.State = WorkingFile::Kind::Read;
            file.Content = std::move(*content);
        }
    }
    close(fd);
    return file;
}

bool LandsOnWorkingFile(const std::string& path, const std::string& name) {
    return NamesFileIn(path, ".", name);
}

bool ReadInstalledFile(const std::string& path, const std::function<void(std::string_view)>& take) {
    const std::optional<FolderInside> folder = FolderInside::Open(FolderOfPath(path));
    if (!folder) {
        return false;
    }
    const int fd = openat(folder->Get(), NameOfPath(path).c_str(),
                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return false;
    }
    struct stat status {};
    bool whole = fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    std::string block(1 << 16, '\0');
    while (whole) {
        const ssize_t got = read(fd, block.data(), block.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            whole = got == 0;
            break;
        }
        take(std::string_view(block.data(), static_cast<std::size_t>(got)));
    }
    close(fd);
    return whole;
}
