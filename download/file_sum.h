#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/crypto.h"
#include "platform/working_file.h"

// A file's size and SHA-256: what it held, to know it again later.
struct FileSum {
    std::uint64_t Size = 0;
    Sha256Digest Digest{};

    friend bool operator==(const FileSum&, const FileSum&) = default;
};

// The sum of what file holds from its first byte; nullopt when it cannot be read.
[[nodiscard]] std::optional<FileSum> SumOf(InstalledFile& file);

// The sum of the file at path ('/' between folders, relative to the working directory) as
// InstalledFile opens it: the file itself, no link; nullopt when there is none or it cannot be
// read.
[[nodiscard]] std::optional<FileSum> SumOfFile(const std::string& path);
