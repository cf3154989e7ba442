#pragma once

#include <cstdint>
#include <string>

#include "platform/file_replace.h"
#include "signing/release_time.h"

// The working directory's record of the signed release installed there last: one line, its
// release time, then a line break. Only a signed run writes it, so that a later run can refuse
// an older release that is served again.
inline constexpr const char* ReleaseFileName = "corvane-release";

// What the record says; Unreadable for anything at the name that is not such a file.
[[nodiscard]] InstalledRelease ReadInstalledRelease();

// Records time as the release installed, through guard like any change of the run. Gives the
// byte count, WriteRefused or WriteFailed.
[[nodiscard]] std::int64_t RecordRelease(const std::string& time, ReplaceGuard& guard);
