#include "platform/elevation.h"

#include <climits>
#include <unistd.h>

FolderAccess ProbeWorkingFolderAccess() {
    return FolderAccess::Writable; // a user asks for rights here with sudo, never the program
}

bool StartElevatedCopy(const std::vector<std::string>& /*arguments*/) {
    return false;
}

std::string WorkingFolderPath() {
    char path[PATH_MAX];
    return getcwd(path, sizeof path) != nullptr ? std::string(path) : std::string(".");
}

bool EnterWorkingFolder(const std::string& folder) {
    return chdir(folder.c_str()) == 0;
}
