#include "download/run_undo.h"

#include <algorithm>
#include <vector>

#include "platform/file_steps.h"

namespace {

constexpr std::string_view RecordName = "record";

// A path in a record line: bytes that would end or split the line, and '%', as %XX.
std::string Escaped(std::string_view path) {
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 32 || byte == '%' || byte == 127) {
            out += '%';
            out += Hex[byte >> 4];
            out += Hex[byte & 15];
        } else {
            out += c;
        }
    }
    return out;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

std::string Unescaped(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
            HexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::vector<std::string> Fields(std::string_view line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    while (start <= line.size()) {
        const std::size_t end = std::min(line.find(' ', start), line.size());
        fields.push_back(Unescaped(line.substr(start, end - start)));
        start = end + 1;
    }
    return fields;
}

// The complete lines of a record; a last line cut short by a power cut never had its change
// made (the line is durable before the change), so it is left out.
std::vector<std::string> CompleteLines(const std::string& record) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end = record.find('\n'); end != std::string::npos;
         end = record.find('\n', start)) {
        lines.push_back(record.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Undoes one recorded change; safe to repeat, so a put-back cut short can run again. false
// when the change could not be undone.
bool Undo(const std::vector<std::string>& change) {
    if (change.size() == 3 && change[0] == "replaced") {
        // Gone from the folder: not yet moved there, or already put back.
        return !PathExists(UndoPath(change[1])) ||
               MoveFileReplacing(UndoPath(change[1]), change[2]);
    }
    if (change.size() == 2 && change[0] == "created") {
        return RemoveFileIfThere(change[1]);
    }
    if (change.size() == 2 && change[0] == "folder") {
        RemoveFolderIfEmpty(change[1]);
    }
    return true;
}

bool IsOurName(const std::string& name) {
    return name == RecordName ||
           (!name.empty() &&
            std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }));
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

// false when something could not be put back: the folder then stays for the next start.
bool PutBackRecorded() {
    if (const std::optional<std::string> record = ReadWholeFile(UndoPath(RecordName))) {
        std::vector<std::string> lines = CompleteLines(*record);
        std::reverse(lines.begin(), lines.end());
        bool all = true;
        for (const std::string& line : lines) {
            all = Undo(Fields(line)) && all;
        }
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
        // cannot be removed yet stays beside this run's own.
        ClearFolder();
        if (!IsRealFolder(std::string(FolderName)) && !MakeFolder(std::string(FolderName))) {
            return false;
        }
        Started = true;
    }
    return AppendDurably(UndoPath(RecordName), line + "\n");
}

std::string RunUndo::NextBackupName() {
    std::string name;
    do {
        name = std::to_string(++Backups);
    } while (PathExists(UndoPath(name)));
    return name;
}

bool RunUndo::NoteFolderMade(const std::string& folder) {
    return Record("folder " + Escaped(folder));
}

bool RunUndo::BeforeReplace(const std::string& path, bool existed) {
    if (!existed) {
        return Record("created " + Escaped(path));
    }
    LastBackup = NextBackupName();
    return Record("replaced " + LastBackup + " " + Escaped(path)) &&
           MoveFileReplacing(path, UndoPath(LastBackup));
}

void RunUndo::ReplaceFailed(const std::string& path, bool existed) {
    if (existed) {
        (void)MoveFileReplacing(UndoPath(LastBackup), path);
    }
}

void RunUndo::Commit() {
    if (Started) {
        ClearFolder();
        Started = false;
    }
}

bool RunUndo::PutBack() {
    if (!Started) {
        return true;
    }
    Started = false;
    return PutBackRecorded();
}
