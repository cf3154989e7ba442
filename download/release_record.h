#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/file_replace.h"
#include "signing/release_time.h"

// The working directory's record of the signed release installed there last: one line, its
// release time, then a line break. Only a signed run writes it, so that a later run can refuse
// an older release that is served again.
inline constexpr const char* ReleaseFileName = "corvane-release";

// What the record says; Unreadable for anything at the name that is not such a file.
[[nodiscard]] InstalledRelease ReadInstalledRelease();

// The record of time as the release installed, written but not yet in place: made before
// anything is stopped or replaced, so that a record that cannot be written fails the run
// first. nullptr when it cannot be.
[[nodiscard]] std::unique_ptr<PendingFile> PrepareReleaseRecord(const std::string& time);

// Puts the record in place through guard like any change of the run, whatever the mode of the
// one it replaces. Gives the byte count, WriteRefused or WriteFailed.
[[nodiscard]] std::int64_t RecordRelease(PendingFile& record, ReplaceGuard& guard);
