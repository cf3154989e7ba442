#include "platform/program_folder.h"

#include <cerrno>
#include <climits>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_steps.h"

FileBesideProgram ReadFileBesideProgram(const std::string& name) {
    char self[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    FileBesideProgram file;
    if (length <= 0) {
        return file;
    }
    std::string path(self, static_cast<std::size_t>(length));
    path = path.substr(0, path.rfind('/') + 1) + name;
    struct stat status {};
    if (stat(path.c_str(), &status) != 0 && errno == ENOENT) {
        return file;
    }
    file.Exists = true;
    file.Content = ReadWholeFile(path);
    return file;
}
