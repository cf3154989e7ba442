/*
 * Passes the working folder to another run as text and enters it there. WorkingFolderToHandOn
 * encodes the path with the folder's identity; EnterHandedOnFolder decodes both, changes to the
 * path and accepts it only if the identity still matches. Elevation itself is not offered here.
 */
#include "platform/elevation.h"

#include <climits>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/folder_hand_on.h"

namespace {

// Device and inode in hex: device 2049 and inode 255 give "801-FF".
std::string IdentityOfWorkingFolder() {
    struct stat status {};
    if (stat(".", &status) != 0) {
        return {};
    }
    char text[64];
    std::snprintf(text, sizeof text, "%llX-%llX", static_cast<unsigned long long>(status.st_dev),
                  static_cast<unsigned long long>(status.st_ino));
    return text;
}

} // namespace

FolderAccess ProbeWorkingFolderAccess() {
    return FolderAccess::Writable; // a user asks for rights here with sudo, never the program
}

bool StartElevatedCopy(const std::string& /*parameters*/) {
    return false;
}

std::string WorkingFolderToHandOn() {
    char path[PATH_MAX];
    if (getcwd(path, sizeof path) == nullptr) {
        return {};
    }
    return FolderHandOn::Encode(path, IdentityOfWorkingFolder());
}

bool EnterHandedOnFolder(const std::string& handedOn) {
    const std::optional<FolderHandOn::Parts> parts = FolderHandOn::Decode(handedOn);
    // The identity is read from ".", so chdir has to come first.
    return parts && chdir(parts->Utf8Path.c_str()) == 0 &&
           IdentityOfWorkingFolder() == parts->Identity;
}
