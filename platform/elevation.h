#pragma once

#include <string>
#include <vector>

// Administrator rights for a working directory the user may not write (an application under
// Program Files). Only Windows asks; elsewhere a folder is as writable as it is.

enum class FolderAccess {
    Writable,
    Denied // the system refused a new file for lack of rights, which an administrator has
};

// Whether a new file can be made (and removed again) in the working directory.
[[nodiscard]] FolderAccess ProbeWorkingFolderAccess();

// Starts this program again with administrator rights (the system asks the user) with
// arguments; true once that copy has started, false when the user declined or it cannot be
// started.
[[nodiscard]] bool StartElevatedCopy(const std::vector<std::string>& arguments);

// The working directory's full path, and making a folder the working directory (false when it
// cannot be).
[[nodiscard]] std::string WorkingFolderPath();
[[nodiscard]] bool EnterWorkingFolder(const std::string& folder);
