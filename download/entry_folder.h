#pragma once

#include "download/entry_path.h"
#include "download/run_undo.h"

enum class FolderMade {
    Ready,   // the entry's folder is there (or it needs none)
    Refused, // the list asks for what cannot be: the entry is not written, the run goes on
    Failed,  // the system would not make it: the run cannot complete
};

// Makes the entry's first-level folder when it is missing, only inside the working directory,
// and records it first so that a put-back removes it.
[[nodiscard]] FolderMade MakeFirstLevelFolder(const EntryPath& entry, RunUndo& undo);
