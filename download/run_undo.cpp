#include "download/run_undo.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "download/file_sum.h"
#include "encoding/decimal.h"
#include "encoding/hex.h"
#include "encoding/percent.h"
#include "platform/file_steps.h"

namespace {

constexpr std::string_view RecordName = "record";

// A path in a record line: bytes that would end or split the line, and '%', as %XX.
bool EndsOrSplitsALine(unsigned char byte) {
    return byte <= 32 || byte == 127;
}

std::string Escaped(std::string_view path) {
    return PercentEscaped(
        path, [](unsigned char byte) { return EndsOrSplitsALine(byte) || byte == '%'; });
}

// The text of one field as Escaped wrote it; nullopt for anything else.
std::optional<std::string> Unescaped(std::string_view text) {
    return PercentDecodedStrictly(text, EndsOrSplitsALine);
}

bool IsBackupName(std::string_view name) {
    return !name.empty() &&
           std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// One line of the record, in one of the forms the run writes:
//   replaced N PATH SIZE SHA256   PATH, of SIZE bytes with that SHA-256 (lower-case hex), was
//                                 moved to the backup N (once the line was durable); without
//                                 SIZE and SHA256 when it could not be read, and in records of
//                                 earlier versions
//   created PATH                  PATH was made where nothing stood
//   folder PATH                   a folder on an entry's way, PATH, was made
//   kept N                        the backup N was already there, left by a completed run
// A created and a folder line are written twice, together, before what they describe: a record
// that has lost its last line (cut by a power cut or by hand, or dropped) still names a file or
// folder that may stand there, and the put-back takes it away. A lost replaced line leaves a
// backup no line names, which stops the put-back as it is.
struct RecordLine {
    std::string Kind;
    std::string Backup;         // replaced, kept
    std::string Path;           // replaced, created, folder
    std::optional<FileSum> Sum; // replaced, when the line has it
};

// "SIZE SHA256" as BeforeReplace writes them.
std::string SumFields(const FileSum& sum) {
    return std::to_string(sum.Size) + " " + LowerHexOf(sum.Digest);
}

std::optional<FileSum> SumOfFields(const std::string& size, const std::string& hex) {
    const std::optional<std::uint64_t> bytes = DecimalNumber(size);
    const std::optional<std::string> digest = BytesOfHex(hex);
    FileSum sum;
    if (!bytes || !digest || digest->size() != sum.Digest.size()) {
        return std::nullopt;
    }
    sum.Size = *bytes;
    std::copy(digest->begin(), digest->end(), sum.Digest.begin());
    return sum;
}

std::optional<RecordLine> ParseLine(std::string_view line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    while (start <= line.size()) {
        const std::size_t end = std::min(line.find(' ', start), line.size());
        const std::optional<std::string> field = Unescaped(line.substr(start, end - start));
        if (!field || field->empty()) {
            return std::nullopt;
        }
        fields.push_back(*field);
        start = end + 1;
    }
    const std::string& kind = fields.front();
    if (kind == "replaced" && fields.size() == 3 && IsBackupName(fields[1])) {
        return RecordLine{kind, fields[1], fields[2], std::nullopt};
    }
    if (kind == "replaced" && fields.size() == 5 && IsBackupName(fields[1])) {
        std::optional<FileSum> sum = SumOfFields(fields[3], fields[4]);
        return sum ? std::optional<RecordLine>({kind, fields[1], fields[2], sum}) : std::nullopt;
    }
    if ((kind == "created" || kind == "folder") && fields.size() == 2) {
        return RecordLine{kind, "", fields[1], std::nullopt};
    }
    if (kind == "kept" && fields.size() == 2 && IsBackupName(fields[1])) {
        return RecordLine{kind, fields[1], "", std::nullopt};
    }
    return std::nullopt;
}

// True when the backups gone from the folder are the newest ones: a put-back moves the newest
// back first, and a kill may come between a line and its move, never more.
bool OnlyTheNewestBackupsGone(const std::vector<RecordLine>& lines) {
    bool olderMustBeThere = false;
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        if (line->Kind != "replaced") {
            continue;
        }
        const bool there = PathExists(UndoPath(line->Backup));
        if (!there && olderMustBeThere) {
            return false;
        }
        olderMustBeThere = olderMustBeThere || there;
    }
    return true;
}

// True when a line names every backup in the folder: one that none accounts for would be lost.
bool EveryBackupNamed(const std::vector<RecordLine>& lines) {
    std::set<std::string> named;
    for (const RecordLine& line : lines) {
        named.insert(line.Backup);
    }
    const std::vector<std::string> names = FolderNames(std::string(RunUndo::FolderName));
    return std::all_of(names.begin(), names.end(), [&named](const std::string& name) {
        return !IsBackupName(name) || named.count(name) != 0;
    });
}

// The record's lines, each checked; nullopt for a record that is not the run's own as it wrote
// it (an editor's CR, an emptied or shortened file, a planted line), on which no put-back may
// act. Its last line may be cut short, by a power cut while it was written: its change was
// never made, so it is left out, and no backup may then be named by it alone.
std::optional<std::vector<RecordLine>> ReadRecord(std::string_view record) {
    std::vector<RecordLine> lines;
    for (std::size_t end = record.find('\n'); end != std::string_view::npos;
         end = record.find('\n')) {
        std::optional<RecordLine> line = ParseLine(record.substr(0, end));
        if (!line) {
            return std::nullopt;
        }
        lines.push_back(std::move(*line));
        record.remove_prefix(end + 1);
    }
    if (!EveryBackupNamed(lines) || !OnlyTheNewestBackupsGone(lines)) {
        return std::nullopt;
    }
    return lines;
}

// True when every backup still to be put back holds the bytes its line names, and every file
// whose backups are gone holds what it should: the bytes of its oldest gone backup (a kill came
// between that line and its move, or the put-back moved it back already), or nothing, where the
// run had created it and the put-back removed it again. A backup damaged on disk, or the newest
// one deleted (its file then holds the run's new bytes), never becomes a silent wrong file. A
// line without a sum is taken as it is.
bool BackupsAreAsKept(const std::vector<RecordLine>& lines) {
    struct Gone {
        const RecordLine* Line; // nullptr: a line without a sum, nothing to check
        bool MayBeRemoved;
    };
    std::map<std::string, Gone> oldestGone;
    std::set<std::string> created;
    for (const RecordLine& line : lines) {
        if (line.Kind == "created") {
            created.insert(line.Path);
        }
        if (line.Kind != "replaced") {
            continue;
        }
        if (!PathExists(UndoPath(line.Backup))) {
            oldestGone.try_emplace(line.Path,
                                   Gone{line.Sum ? &line : nullptr, created.count(line.Path) != 0});
        } else if (line.Sum && SumOfFile(UndoPath(line.Backup)) != line.Sum) {
            return false;
        }
    }
    return std::all_of(oldestGone.begin(), oldestGone.end(), [](const auto& gone) {
        const auto& [path, what] = gone;
        return what.Line == nullptr || SumOfFile(path) == what.Line->Sum ||
               (what.MayBeRemoved && !PathExists(path));
    });
}

// Undoes one recorded change; safe to repeat, so a put-back cut short can run again. false
// when the change could not be undone.
bool Undo(const RecordLine& change) {
    if (change.Kind == "replaced") {
        // Gone from the folder: not yet moved there, or already put back.
        return !PathExists(UndoPath(change.Backup)) ||
               MoveFileReplacing(UndoPath(change.Backup), change.Path);
    }
    if (change.Kind == "created") {
        // Never made (a kill came between its line and the file, or its name is one no file
        // can have here), or already removed: nothing to undo.
        return !PathExists(change.Path) || RemoveFileIfThere(change.Path);
    }
    if (change.Kind == "folder") {
        RemoveFolderIfEmpty(change.Path);
    }
    return true;
}

bool IsOurName(const std::string& name) {
    return name == RecordName || IsBackupName(name);
}

// The record goes first: from then on nothing is put back, whatever else is left.
void ClearFolder() {
    (void)RemoveFileIfThere(UndoPath(RecordName));
    for (const std::string& name : FolderNames(std::string(RunUndo::FolderName))) {
        if (IsOurName(name)) {
            (void)RemoveFileIfThere(UndoPath(name));
        }
    }
    RemoveFolderIfEmpty(std::string(RunUndo::FolderName));
}

// false when something could not be put back, or the record cannot be trusted: the folder then
// stays as it is for the next start (or a person).
bool PutBackRecorded() {
    if (const std::optional<std::string> record = ReadWholeFile(UndoPath(RecordName))) {
        std::optional<std::vector<RecordLine>> lines = ReadRecord(*record);
        if (!lines || !BackupsAreAsKept(*lines)) {
            return false;
        }
        // Newest first, stopping at the first change that cannot be undone yet: the older ones
        // keep their backups, so the record still reads as the run's own and the next start
        // can finish once the hindrance is gone.
        std::reverse(lines->begin(), lines->end());
        const bool all = std::all_of(lines->begin(), lines->end(), Undo);
        SyncFolder(".");
        if (!all) {
            return false;
        }
    } else if (PathExists(UndoPath(RecordName))) {
        return false; // there, but unreadable: keep everything
    }
    ClearFolder();
    return true;
}

} // namespace

std::string UndoPath(std::string_view name) {
    return std::string(RunUndo::FolderName) + "/" + std::string(name);
}

RunUndo::Leftover RunUndo::PutBackUnfinishedRun() {
    if (!PathExists(std::string(FolderName))) {
        return Leftover::Nothing;
    }
    // Only a real folder of the working directory is ours: through a link, a record found
    // anywhere would name what to delete.
    if (!IsRealFolder(std::string(FolderName))) {
        return Leftover::Stuck;
    }
    const bool recorded = PathExists(UndoPath(RecordName));
    if (!PutBackRecorded()) {
        return Leftover::Stuck;
    }
    return recorded ? Leftover::PutBack : Leftover::Nothing;
}

bool RunUndo::Record(const std::string& line) {
    if (!Started) {
        // A record still there could not be put back: it is never mixed with a new one. Nor
        // is anything kept anywhere but in a real folder of the working directory.
        const bool ours =
            !PathExists(std::string(FolderName)) || IsRealFolder(std::string(FolderName));
        if (!ours || PathExists(UndoPath(RecordName))) {
            return false;
        }
        // A folder left by a run that ended mid-commit holds nothing to keep; a backup that
        // cannot be removed yet stays beside this run's own, named so that a put-back knows
        // it.
        ClearFolder();
        if (!IsRealFolder(std::string(FolderName)) && !MakeFolder(std::string(FolderName))) {
            return false;
        }
        std::string kept;
        for (const std::string& name : FolderNames(std::string(FolderName))) {
            if (IsBackupName(name)) {
                kept += "kept " + name + "\n";
            }
        }
        Started = true;
        // The record's own name is durable in the folder before anything is moved there.
        if (!AppendDurably(UndoPath(RecordName), kept + line + "\n")) {
            return false;
        }
        SyncFolder(std::string(FolderName));
        return true;
    }
    return AppendDurably(UndoPath(RecordName), line + "\n");
}

bool RunUndo::RecordTwice(const std::string& line) {
    return Record(line + "\n" + line);
}

std::string RunUndo::NextBackupName() {
    std::string name;
    do {
        name = std::to_string(++Backups);
    } while (PathExists(UndoPath(name)));
    return name;
}

bool RunUndo::NoteFolderMade(const std::string& folder) {
    return RecordTwice("folder " + Escaped(folder));
}

bool RunUndo::BeforeReplace(const std::string& path, bool existed) {
    if (!existed) {
        return RecordTwice("created " + Escaped(path));
    }
    LastBackup = NextBackupName();
    std::string line = "replaced " + LastBackup + " " + Escaped(path);
    // What the backup must still hold when it is put back.
    if (const std::optional<FileSum> sum = SumOfFile(path)) {
        line += " " + SumFields(*sum);
    }
    return Record(line) && MoveFileReplacing(path, UndoPath(LastBackup));
}

void RunUndo::ReplaceFailed(const std::string& path, bool existed) {
    if (existed) {
        (void)MoveFileReplacing(UndoPath(LastBackup), path);
    }
}

bool RunUndo::Commit() {
    if (!Started) {
        return true;
    }
    if (!RemoveFileIfThere(UndoPath(RecordName))) {
        return false;
    }
    Started = false;
    ClearFolder();
    return true;
}

bool RunUndo::PutBack() {
    if (!Started) {
        return true;
    }
    Started = false;
    return PutBackRecorded();
}
