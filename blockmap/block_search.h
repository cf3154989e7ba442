#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "blockmap/control_file.h"
#include "platform/crypto.h"

// Where a block of the new file lies in the old one; NotHeld when the old file lacks it.
inline constexpr std::int64_t NotHeld = -1;

// Up to size bytes of the old file from offset: the count read (0 at its end), or -1.
using ReadOldFile = std::function<std::int64_t(std::uint64_t offset, char* buffer, std::size_t)>;

// For each block the map describes, an offset of the old file holding the same bytes (the last
// block padded with zeros, as the map was made), or NotHeld. The rolling sum is tried at every
// offset, then the MD4, and SeqMatches blocks in a row must match before the first is taken.
// nullopt when the old file cannot be read to its end.
[[nodiscard]] std::optional<std::vector<std::int64_t>>
FindHeldBlocks(const ControlFile& map, const ReadOldFile& read, Md4& md4);
