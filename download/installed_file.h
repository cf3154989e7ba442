#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "download/entry_path.h"
#include "platform/crypto.h"

// The SHA-256 of the entry's file as the working directory holds it (the file itself, no link,
// in a folder inside the working directory); nullopt when there is none or it cannot be read.
[[nodiscard]] std::optional<Sha256Digest> InstalledDigest(const EntryPath& entry);

// True when the working directory already holds the entry's file with exactly this SHA-256: a
// signed run need not fetch it.
[[nodiscard]] bool IsUpToDate(const EntryPath& entry, const Sha256Digest& digest);

// The whole installed file (as InstalledDigest finds it) in memory; nullopt when there is none,
// it cannot be read, or it is longer than most.
[[nodiscard]] std::optional<std::string> InstalledContent(const EntryPath& entry,
                                                          std::uint64_t most);
