#pragma once

#include <string>

// Administrator rights for a working directory the user may not write (an application under
// Program Files). Only Windows asks; elsewhere a folder is as writable as it is.

enum class FolderAccess {
    Writable,
    Denied // the system refused a new file for lack of rights, which an administrator has
};

// Whether a new file can be made (and removed again) in the working directory.
[[nodiscard]] FolderAccess ProbeWorkingFolderAccess();

// Starts this program again with administrator rights (the system asks the user), with the
// command line parameters (system text) and in the working directory; true once that copy has
// started, false when the user declined or it cannot be started.
[[nodiscard]] bool StartElevatedCopy(const std::string& parameters);

// The working directory as it is handed on to that copy: its full path and its identity (what
// it is, whatever names it), in printable ASCII that every code page and command line carries
// unchanged: "PATH|IDENTITY", the path's UTF-8 bytes outside '!'..'~' (and '%', '|') as %XX.
[[nodiscard]] std::string WorkingFolderToHandOn();

// Makes the folder handed on the working directory; false when the text is not one, the folder
// cannot be entered, or the folder entered is not the very one meant (another folder at that
// path now).
[[nodiscard]] bool EnterHandedOnFolder(const std::string& handedOn);
