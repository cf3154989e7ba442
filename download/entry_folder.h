#pragma once

#include "download/entry_path.h"
#include "download/run_undo.h"

enum class FolderMade {
    Ready,   // the entry's folder is there (or it needs none)
    Refused, // the list asks for what cannot be: the entry is not written, the run goes on
    Failed,  // the system would not make it: the run cannot complete
};

// Makes the entry's missing folders, each only inside the working directory and recorded first so
// that a put-back removes it: every folder on its way when the publisher signed the path
// (everyLevel), else only its first-level folder (a deeper one missing refuses the entry later).
[[nodiscard]] FolderMade MakeEntryFolders(const EntryPath& entry, RunUndo& undo, bool everyLevel);

// True when a folder on the entry's way is taken by something that is no folder of the working
// directory (a file, a link leading out): the entry would be refused, so it is never fetched.
[[nodiscard]] bool EntryWayIsBlocked(const EntryPath& entry);
