#pragma once

#include <string>

#include "platform/crypto.h"

// True when the working directory already holds the entry's file itself (no link, in a folder
// inside the working directory) with exactly this SHA-256: a signed run need not fetch it.
[[nodiscard]] bool IsUpToDate(const std::string& entryName, const Sha256Digest& digest);
