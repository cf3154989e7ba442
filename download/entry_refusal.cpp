#include "download/entry_refusal.h"

#include "download/entry_folder.h"
#include "download/own_names.h"

bool RefusedBeforeAnyRequest(const EntryPath& entry, const std::string& logName, bool signedRun) {
    return entry.CannotBeNamed() ||
           (signedRun && (entry.LeavesWorkingDirectory() ||
                          ReachesCorvanesOwn(entry, {logName, true}) || EntryWayIsBlocked(entry)));
}

std::optional<RunFailure> SignedEntryRefusal(const std::vector<std::string>& entries,
                                             const std::string& logName) {
    for (const std::string& listed : entries) {
        const EntryPath entry(listed, NameText::Utf8);
        if (RefusedBeforeAnyRequest(entry, logName, true)) {
            return RunFailure{RunStep::Entry, entry.Shown(), FailureClass::Name, {}};
        }
    }
    return std::nullopt;
}
