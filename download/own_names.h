#pragma once

#include <string>

#include "download/entry_path.h"

// How the last run ended, for the application to read at its next start.
inline constexpr const char* OutcomeFileName = "corvane-outcome.json";

// What a run keeps of its own beside the application, which no entry may reach: the undo folder,
// the kept starts of cut files, the lock, the release record, the install id, the outcome and the
// log files in the working directory, the publisher's key beside the program, and a file in any
// folder named as its temporary files are (IsTemporaryFileName).
struct OwnNamesOfRun {
    std::string LogName; // the name this run's log will have
    // A signed run installs the key and the release record as the publisher sent them.
    bool Signed = false;
};

// True when the entry would reach one of them, as its own file or as a folder on its way,
// decided by the folder reached and the name (in any case, or any other name of the same file
// or folder), never by how the entry spells it. A signed run may write the key and the release
// record as files (they come from the publisher), never as folders.
[[nodiscard]] bool ReachesCorvanesOwn(const EntryPath& entry, const OwnNamesOfRun& own);

// True when the entry is the publisher's key beside the program (which a signed run may replace
// only with a key).
[[nodiscard]] bool IsThePublishersKey(const EntryPath& entry);
