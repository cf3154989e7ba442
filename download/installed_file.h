#pragma once

#include <string>

#include "download/entry_path.h"
#include "platform/crypto.h"

// True when the working directory already holds the entry's file itself (no link, in a folder
// inside the working directory) with exactly this SHA-256: a signed run need not fetch it.
[[nodiscard]] bool IsUpToDate(const EntryPath& entry, const Sha256Digest& digest);
