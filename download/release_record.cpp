#include "download/release_record.h"

#include <algorithm>
#include <memory>
#include <string_view>

#include "encoding/ascii.h"
#include "http/validator.h"
#include "platform/file_steps.h"
#include "platform/working_file.h"
#include "signing/trust_anchor.h"

namespace {

// The record is one short line: a longer file is none of ours, and counts as no file to read.
constexpr std::size_t MostRecordBytes = 4096;

} // namespace

InstalledRelease ReadInstalledRelease() {
    InstalledRelease installed;
    const WorkingFile file = ReadWorkingFile(ReleaseFileName, MostRecordBytes);
    if (file.State == WorkingFile::Kind::Missing) {
        return installed;
    }
    installed.State = file.State == WorkingFile::Kind::Read ? InstalledRelease::Kind::Damaged
                                                            : InstalledRelease::Kind::Unreadable;
    const std::string_view line = WithoutLineBreak(file.Content);
    if (file.State == WorkingFile::Kind::Read && IsReleaseTime(line)) {
        installed.State = InstalledRelease::Kind::Time;
        installed.Time = std::string(line);
    }
    return installed;
}

HeldRecord ReadHeldRecord(const P256Point& key) {
    HeldRecord held;
    held.Installed = ReadInstalledRelease();
    if (const std::optional<SignedBytes> kept = ReadKeptRelease()) {
        held.Kept = VerifiedSums(key, kept->Sums, kept->Signature);
        held.KeptSums = held.Kept ? kept->Sums : std::string();
    }
    held.KeptDamaged =
        !held.Kept && (PathExists(ReleaseSumsName) || PathExists(ReleaseSignatureName));
    // The kept copy is written with the record as one change, and signed: where the record
    // cannot be read (a person emptied, cut or changed it, or deleted it alone) it tells the time.
    const InstalledRelease::Kind state = held.Installed.State;
    if (state == InstalledRelease::Kind::Damaged || state == InstalledRelease::Kind::None) {
        const std::optional<std::string> time = held.Kept ? held.Kept->ReleaseTime() : std::nullopt;
        held.Installed =
            time ? InstalledRelease{InstalledRelease::Kind::Time, *time} : InstalledRelease{};
        held.RecordDamaged = !time && state == InstalledRelease::Kind::Damaged;
    }
    return held;
}

namespace {

// The fetch limits of SHA256SUMS and its signature.
constexpr std::size_t MostSumsBytes = MaxSumsBytes;

std::unique_ptr<PendingFile> Prepared(std::string_view content) {
    std::unique_ptr<PendingFile> file = PendingFile::Create(".");
    return file && file->Append(content) ? std::move(file) : nullptr;
}

} // namespace

// The validator a tags line gives name; empty when none, or not one to send back.
std::string KeptTag(std::string_view tags, std::string_view name) {
    while (!tags.empty()) {
        const std::size_t end = std::min(tags.find('\n'), tags.size());
        const std::string_view line = tags.substr(0, end);
        tags.remove_prefix(std::min(end + 1, tags.size()));
        // The space test keeps a longer name from matching: "SHA256SUMS.x TAG" has '.' at index
        // 10, just past the name's 10 characters. The first matching line decides, even when its
        // tag is refused.
        if (line.size() > name.size() && line.starts_with(name) && line[name.size()] == ' ') {
            const std::string_view tag = line.substr(name.size() + 1);
            return IsStrongEntityTag(tag) || ParseHttpDate(tag) ? std::string(tag) : std::string();
        }
    }
    return {};
}

std::optional<SignedBytes> ReadKeptRelease() {
    const WorkingFile sums = ReadWorkingFile(ReleaseSumsName, MostSumsBytes);
    const WorkingFile signature = ReadWorkingFile(ReleaseSignatureName, MaxSignatureBytes);
    if (sums.State != WorkingFile::Kind::Read || signature.State != WorkingFile::Kind::Read) {
        return std::nullopt;
    }
    const WorkingFile tags = ReadWorkingFile(ReleaseTagsName, 4096);
    const std::string_view kept =
        tags.State == WorkingFile::Kind::Read ? std::string_view(tags.Content) : "";
    for (const char* name : {CompressedSumsName, SumsName}) {
        if (std::string tag = KeptTag(kept, name); !tag.empty()) {
            return SignedBytes{sums.Content, signature.Content, std::move(tag), name};
        }
    }
    return SignedBytes{sums.Content, signature.Content, {}, SumsName};
}

std::optional<PreparedRecord> PrepareReleaseRecord(const std::string& time,
                                                   const SignedBytes* release) {
    PreparedRecord record{Prepared(time + "\n"), nullptr, nullptr, nullptr};
    if (release != nullptr) {
        record.Sums = Prepared(release->Sums);
        record.Signature = Prepared(release->Signature);
        record.Tags = Prepared(release->SumsTagOf + " " + release->SumsTag + "\n");
    }
    if (!record.Time ||
        (release != nullptr && (!record.Sums || !record.Signature || !record.Tags))) {
        return std::nullopt;
    }
    return record;
}

// A null file counts as put, since a record of the time alone has no others. The chain stops at
// the first failure, so the old time is not replaced unless the other files went in.
bool RecordRelease(PreparedRecord& record, ReplaceGuard& guard) {
    const auto put = [&guard](std::unique_ptr<PendingFile>& file, const char* name) {
        return !file || file->ReplaceTarget(name, &guard, TargetOwner::Program) >= 0;
    };
    return put(record.Sums, ReleaseSumsName) && put(record.Signature, ReleaseSignatureName) &&
           put(record.Tags, ReleaseTagsName) && put(record.Time, ReleaseFileName);
}
