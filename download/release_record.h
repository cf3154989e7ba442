#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/crypto.h"
#include "platform/file_replace.h"
#include "signing/release_time.h"
#include "signing/sha256_sums.h"

// The working directory's record of the signed release installed there last: one line, its
// release time, then a line break. Only a signed run writes it, so that a later run can refuse
// an older release that is served again.
inline constexpr const char* ReleaseFileName = "corvane-release";
// Beside it, the release's SHA256SUMS and its signature as they were installed: a later run
// checks them again with the key to know which files that release put here.
inline constexpr const char* ReleaseSumsName = "corvane-release.sums";
inline constexpr const char* ReleaseSignatureName = "corvane-release.sig";
// And the validator the server gave SHA256SUMS, as the file it came as ("SHA256SUMS TAG", or
// "SHA256SUMS.zst TAG"), so that a later run asks for it only if it changed.
inline constexpr const char* ReleaseTagsName = "corvane-release.tags";

// SHA256SUMS as the server may also publish it, compressed; its signature is over the plain
// bytes.
inline constexpr const char* SumsName = "SHA256SUMS";
// A signature is a few dozen bytes; more is none of ours, fetched or kept.
inline constexpr std::size_t MaxSignatureBytes = 4096;
inline constexpr const char* CompressedSumsName = "SHA256SUMS.zst";

// A signed release's own bytes, as fetched and checked, and SHA256SUMS's validator (empty:
// none) with the name of the file it came as.
struct SignedBytes {
    std::string Sums;
    std::string Signature;
    std::string SumsTag;
    std::string SumsTagOf = SumsName;
};

// The kept copies, when both are there as regular files of at most the fetch limits; with the
// validator when it is kept and well formed.
[[nodiscard]] std::optional<SignedBytes> ReadKeptRelease();

// What the record says: Damaged for a file whose bytes are no release time, Unreadable for
// anything at the name that is no file to read.
[[nodiscard]] InstalledRelease ReadInstalledRelease();

// The release held here, as far as the folder confirms it.
struct HeldRecord {
    // What a release is judged against: the record's time; where the record is damaged or gone,
    // the time of the kept copy, checked with the key. None, when neither gives a time.
    InstalledRelease Installed;
    std::optional<Sha256Sums> Kept; // the kept copy, when it checks out with the key
    std::string KeptSums;           // and its bytes
    // The record is damaged and the kept copy confirms no time: taken as no release held.
    bool RecordDamaged = false;
    // Something stands at the kept copy's names that does not check out with the key.
    bool KeptDamaged = false;
};
[[nodiscard]] HeldRecord ReadHeldRecord(const P256Point& key);

// The record of time as the release installed, with the release's own bytes, written but not
// yet in place: made before anything is stopped or replaced, so that a record that cannot be
// written fails the run first.
struct PreparedRecord {
    std::unique_ptr<PendingFile> Time;
    std::unique_ptr<PendingFile> Sums;
    std::unique_ptr<PendingFile> Signature;
    std::unique_ptr<PendingFile> Tags;
};
// nullopt when any of them cannot be written; without release, the time alone.
[[nodiscard]] std::optional<PreparedRecord> PrepareReleaseRecord(const std::string& time,
                                                                 const SignedBytes* release);

// Puts the record in place through guard like any change of the run (the time last), whatever
// the modes of the ones it replaces. false when any could not be.
[[nodiscard]] bool RecordRelease(PreparedRecord& record, ReplaceGuard& guard);
