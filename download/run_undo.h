#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/file_replace.h"

// What one run changes in the working directory, kept so that the run can be put back whole:
// the folder "corvane-undo" holds each replaced file, moved there unchanged, and "record",
// one line per change, made durable before the change itself. Each backup's size and hash are
// in its line: a backup no longer as it was stops the put-back. A run that fails puts back;
// one that is killed is put back by the next start in the same folder; one that completes
// commits, and the folder goes.
class RunUndo final : public ReplaceGuard {
public:
    static constexpr std::string_view FolderName = "corvane-undo";

    RunUndo() = default;
    RunUndo(const RunUndo&) = delete;
    RunUndo& operator=(const RunUndo&) = delete;

    // What a start found in the folder.
    enum class Leftover {
        Nothing, // no record (backups that can be removed by now are gone)
        PutBack, // a run that never ended was put back
        Stuck,   // a record that cannot be fully put back: nothing may change until it is
    };
    // Puts back what a run that never ended left recorded here, then clears the folder.
    // Backups a completed run could not remove yet (a program still running from one) are
    // removed when they can be, and otherwise left alone.
    [[nodiscard]] static Leftover PutBackUnfinishedRun();

    // Before a folder on an entry's way is made: false when the change cannot be recorded, and
    // the folder must then not be made.
    [[nodiscard]] bool NoteFolderMade(const std::string& folder);
    // ReplaceGuard: records the change, and moves a file that stands at path into the folder.
    [[nodiscard]] bool BeforeReplace(const std::string& path, bool existed) override;
    void ReplaceFailed(const std::string& path, bool existed) override;
    // Removes the file at path as a change of the run: it is kept in the folder, so a put-back
    // brings it back and a commit lets it go. false when that cannot be.
    [[nodiscard]] bool NoteRemoved(const std::string& path) { return BeforeReplace(path, true); }

    // True once anything was changed (or was about to be).
    [[nodiscard]] bool Changed() const { return Started; }
    // The run completed: what was kept goes, the record first. false when the record could not
    // be removed: nothing is removed then, and the run is still to be put back.
    [[nodiscard]] bool Commit();
    // The run failed: every change is undone, newest first, and what was kept goes. false when
    // something could not be put back: the folder then stays, for the next start to finish.
    [[nodiscard]] bool PutBack();

private:
    bool Record(const std::string& line);
    // One durable append of the line twice: see the record's forms in run_undo.cpp.
    bool RecordTwice(const std::string& line);
    // A backup name of this run's own: never one that a backup left by an earlier run holds.
    [[nodiscard]] std::string NextBackupName();

    bool Started = false;
    std::int64_t Backups = 0;
    std::string LastBackup;
};

// The undo folder's path for a file in it.
[[nodiscard]] std::string UndoPath(std::string_view name);
