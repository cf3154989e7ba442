#include "download/save_file.h"

#include <filesystem>

#include "encoding/path_text.h"
#include "platform/file_steps.h"

namespace {

// A file of Corvane's own goes in through its folder held open as an entry does, so that no
// link swapped in by name leads it elsewhere; nothing is recorded to put back.
class OwnFileGuard final : public ReplaceGuard {
public:
    bool BeforeReplace(const std::string& /*path*/, bool /*existed*/) override { return true; }
    void ReplaceFailed(const std::string& /*path*/, bool /*existed*/) override {}
};

} // namespace

std::int64_t SaveStringAsFile(const std::string& name, std::string_view data) {
    return ReplaceFileWhole(WithSlashes(name), data);
}

EntryFileSink::EntryFileSink(const EntryPath& entry, bool hashed)
    : Path(entry.OnDisk()), Hashed(hashed), Hash(hashed ? Sha256::Start() : nullptr) {
    // Nothing outside the working directory is ever written, not even for a moment.
    if (entry.LeavesWorkingDirectory() || Path.empty() || Path.back() == '/') {
        return;
    }
    std::error_code error;
    const std::string folder = entry.Folder();
    if (std::filesystem::is_directory(folder, error) && FolderLiesInside(folder)) {
        File = PendingFile::Create(folder);
    }
    if (!File) {
        File = PendingFile::Create(".");
    }
    Failed = !File;
    if (Failed) {
        Cause = LastSystemCause();
    }
}

void EntryFileSink::DropFile() {
    if (File && !Cause.Known()) {
        Cause = File->FailureCause();
    }
    File.reset();
    Failed = true;
}

bool EntryFileSink::Park() {
    if (Failed || !File || !File->Park()) {
        DropFile();
        return false;
    }
    return true;
}

bool EntryFileSink::Restart() {
    if (Failed || (File && !File->Restart())) {
        DropFile();
        return false;
    }
    if (Hashed) {
        Hash = Sha256::Start(); // Digest may have used the last one up
    }
    Small = std::string();
    Taken = 0;
    return true;
}

std::optional<Sha256Digest> EntryFileSink::Digest() {
    if (!Hash) {
        return std::nullopt; // not hashed, or the system had no SHA-256: never a match
    }
    const Sha256Digest digest = Hash->Finish();
    Hash.reset();
    return digest;
}

bool EntryFileSink::Take(std::string_view piece) {
    if (MaxBytes && piece.size() > *MaxBytes - Taken) {
        return false;
    }
    Taken += piece.size();
    if (Hash) {
        Hash->Add(piece);
    }
    if (Small && piece.size() <= SmallBodyBytes - Small->size()) {
        Small->append(piece);
    } else {
        Small.reset();
    }
    if (File && !File->Append(piece)) {
        DropFile();
    }
    return !Failed; // nothing is gained by fetching what cannot be kept
}

std::int64_t EntryFileSink::SaveAsFile(ReplaceGuard* guard) {
    if (!File) {
        return Failed ? ::WriteFailed : WriteRefused;
    }
    const std::int64_t written = File->ReplaceTarget(Path, guard);
    if (written == ::WriteFailed) {
        Cause = File->FailureCause();
    }
    File.reset();
    return written;
}

bool EntryFileSink::KeepAs(const std::string& path) {
    if (!File) {
        return false;
    }
    OwnFileGuard guard;
    const bool kept = File->ReplaceTarget(path, &guard, TargetOwner::Program) >= 0;
    File.reset();
    return kept;
}
