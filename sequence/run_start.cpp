#include "sequence/run_start.h"

#include "download/run_undo.h"
#include "download/temporary_leftovers.h"
#include "platform/elevation.h"

StartArguments ReadStartArguments(std::vector<std::string> arguments) {
    StartArguments start;
    start.ElevatedCopy = arguments.size() >= 2 && arguments[1] == ElevatedMarker;
    if (start.ElevatedCopy) {
        // With administrator rights, in another folder than the one meant, the update would be
        // written (and its first .exe opened) there.
        start.Refused = arguments.size() != 3 || !EnterHandedOnFolder(arguments[2]);
        arguments.resize(1);
    }
    start.Arguments = std::move(arguments);
    return start;
}

std::vector<std::string> ElevatedCopyArguments(const std::string& listURL) {
    return {listURL, ElevatedMarker, WorkingFolderToHandOn()};
}

HeldFolder TakeTheFolder() {
    HeldFolder held;
    held.Lock = WorkingFolderLock::Take();
    if (held.Lock) {
        held.UndoStuck = RunUndo::PutBackUnfinishedRun() == RunUndo::Leftover::Stuck;
        RemoveTemporaryLeftovers();
    }
    return held;
}

std::optional<MessageKey> EndsBeforeAnyRequest(const HeldFolder& folder, TrustAnchor::Kind anchor) {
    if (!folder.Lock) {
        return MessageKey::MsgBusy;
    }
    // Anything this run changed would mix with what the record holds.
    if (folder.UndoStuck) {
        return MessageKey::MsgUndoStuck;
    }
    // A key file that is no key never means "unsigned".
    if (anchor == TrustAnchor::Kind::Unreadable) {
        return MessageKey::MsgKeyUnreadable;
    }
    return std::nullopt;
}
