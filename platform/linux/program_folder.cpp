#include "platform/program_folder.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/linux/descriptor_io.h"
#include "platform/linux/folder_inside.h"

namespace {

// Anything longer is no key of ours.
constexpr std::size_t MostBytesRead = 65536;

// The whole of a regular file opened at path (a link to one is followed); nullopt for
// anything else. Opened without waiting, so a FIFO at that name cannot hold the program.
std::optional<std::string> ReadRegularFile(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat status {};
    std::optional<std::string> content;
    if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        content = ReadAtMost(fd, MostBytesRead);
    }
    close(fd);
    return content;
}

// The folder of the program file, with its '/' at the end; nullopt when it cannot be found.
std::optional<std::string> ProgramFolder() {
    char self[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) {
        return std::nullopt;
    }
    const std::string path(self, static_cast<std::size_t>(length));
    return path.substr(0, path.rfind('/') + 1);
}

} // namespace

bool LandsBesideProgram(const std::string& path, const std::string& name) {
    const std::optional<std::string> program = ProgramFolder();
    return !program || NamesFileIn(path, *program, name);
}

FileBesideProgram ReadFileBesideProgram(const std::string& name) {
    FileBesideProgram file;
    const std::optional<std::string> folder = ProgramFolder();
    if (!folder) {
        file.Exists = true; // the folder cannot be found: never "no key"
        return file;
    }
    const std::string path = *folder + name;
    // Whatever stands at the name counts, a link that leads nowhere too.
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0 && errno == ENOENT) {
        return file;
    }
    file.Exists = true;
    file.Content = ReadRegularFile(path);
    return file;
}
