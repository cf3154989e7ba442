#include "platform/working_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
