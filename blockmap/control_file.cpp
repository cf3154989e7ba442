/*
 * Parses the text head of a block map and finds the checksum records behind it. ParseHead passes
 * each line to TakeLine, which fills a ControlFile and marks the required keys it has met;
 * TotalBytes then works out the size the whole file must have. DeclaredControlFileBytes stops
 * there, so a prefix holding the head is enough, while ParseControlFile also compares that size
 * with the text and copies the records. WeakOf and StrongOf later cut single sums out of that
 * copy.
 */
#include "blockmap/control_file.h"

#include <vector>

#include "encoding/decimal.h"

namespace {

constexpr std::uint32_t MinBlockSize = 256;
constexpr std::uint32_t MaxBlockSize = 1u << 24;
// Small enough that rounding up in BlockCount(), which adds BlockSize - 1 to Length, cannot
// overflow 64 bits.
constexpr std::uint64_t MaxLength = std::uint64_t{1} << 50;

struct Head {
    ControlFile Map;
    std::size_t Bytes = 0; // up to and including the empty line
};

// "S,R,C": blocks in a row, kept rolling-sum bytes, kept MD4 bytes.
bool ParseHashLengths(std::string_view text, ControlFile& map) {
    std::vector<std::uint64_t> values;
    while (values.size() < 3) {
        const std::size_t comma = text.find(',');
        // Without a comma the count is npos, so substr takes all that remains.
        const auto value = DecimalNumber(text.substr(0, comma));
        if (!value) {
            return false;
        }
        values.push_back(*value);
        if (comma == std::string_view::npos) {
            break;
        }
        text.remove_prefix(comma + 1);
    }
    if (values.size() != 3 || values[0] < 1 || values[0] > 2 || values[1] < 1 || values[1] > 4 ||
        values[2] < 3 || values[2] > 16) {
        return false;
    }
    map.SeqMatches = static_cast<int>(values[0]);
    map.WeakBytes = static_cast<int>(values[1]);
    map.StrongBytes = static_cast<int>(values[2]);
    return true;
}

bool IsPowerOfTwo(std::uint64_t value) {
    // Subtracting 1 and masking clears the lowest set bit: 1024 leaves 0, but 1536 leaves 1024.
    return value != 0 && (value & (value - 1)) == 0;
}

// One "Key: value" line; false when it makes the map unusable.
bool TakeLine(std::string_view line, ControlFile& map, unsigned& seen) {
    const std::size_t colon = line.find(": ");
    if (colon == std::string_view::npos || colon == 0) {
        return false;
    }
    const std::string_view key = line.substr(0, colon);
    const std::string_view value = line.substr(colon + 2);
    // Marks a required key's bit and tells whether it was still clear, so a repeated key makes the
    // map unusable instead of overriding the first value.
    const auto once = [&seen](unsigned bit) {
        const bool first = (seen & bit) == 0;
        seen |= bit;
        return first;
    };
    if (key == "zsync") {
        return once(1) && !value.empty();
    }
    if (key == "Blocksize") {
        const auto size = DecimalNumber(value);
        if (!once(2) || !size || !IsPowerOfTwo(*size) || *size < MinBlockSize ||
            *size > MaxBlockSize) {
            return false;
        }
        map.BlockSize = static_cast<std::uint32_t>(*size);
        return true;
    }
    if (key == "Length") {
        const auto length = DecimalNumber(value);
        if (!once(4) || !length || *length > MaxLength) {
            return false;
        }
        map.Length = *length;
        return true;
    }
    if (key == "Hash-Lengths") {
        return once(8) && ParseHashLengths(value, map);
    }
    // A compressed target maps other bytes than the file's own.
    return key != "Z-URL" && key != "Z-Map2" && key != "Recompress" && key != "Z-Filename";
}

std::optional<Head> ParseHead(std::string_view text) {
    Head head;
    unsigned seen = 0;
    std::size_t at = 0;
    while (true) {
        const std::size_t end = text.find('\n', at);
        // A head still missing a newline gets the same nullopt as a malformed one, so callers
        // cannot tell the two apart.
        if (end == std::string_view::npos || end >= MaxControlHeadBytes) {
            return std::nullopt;
        }
        const std::string_view line = text.substr(at, end - at);
        at = end + 1;
        if (line.empty()) {
            break;
        }
        // The explicit length 2 keeps the NUL in the searched set; as a plain C string the literal
        // would end before it.
        if (line.find_first_of(std::string_view("\r\0", 2)) != std::string_view::npos ||
            !TakeLine(line, head.Map, seen)) {
            return std::nullopt;
        }
    }
    // 15 is 1 + 2 + 4 + 8: all four required keys were met. BlockSize is therefore set, and
    // BlockCount() never divides by zero after this.
    if (seen != 15) {
        return std::nullopt;
    }
    head.Bytes = at;
    return head;
}

std::size_t RecordBytes(const ControlFile& map) {
    return static_cast<std::size_t>(map.WeakBytes + map.StrongBytes);
}

std::optional<std::size_t> TotalBytes(const Head& head) {
    const std::uint64_t records = head.Map.BlockCount();
    // Cannot wrap below zero, since ParseHead keeps the head within MaxControlHeadBytes.
    const std::uint64_t room = MaxControlFileBytes - head.Bytes;
    // Dividing the room avoids a product that could overflow. A Length of 1048576 in blocks of
    // 2048 with 2 + 5 byte records means 512 records, or 3584 bytes after the head.
    if (records > room / RecordBytes(head.Map)) {
        return std::nullopt;
    }
    return head.Bytes + static_cast<std::size_t>(records) * RecordBytes(head.Map);
}

} // namespace

// With 2 + 5 byte records, block 3 starts at byte 21. The view points into Checksums, so it lasts
// only as long as that string is unchanged; block must be below BlockCount().
std::string_view ControlFile::WeakOf(std::uint64_t block) const {
    const std::size_t record = static_cast<std::size_t>(WeakBytes + StrongBytes);
    return std::string_view(Checksums).substr(static_cast<std::size_t>(block) * record,
                                              static_cast<std::size_t>(WeakBytes));
}

// Skips the rolling sum that leads the record: block 3 of 2 + 5 byte records has its strong sum at
// byte 23.
std::string_view ControlFile::StrongOf(std::uint64_t block) const {
    const std::size_t record = static_cast<std::size_t>(WeakBytes + StrongBytes);
    return std::string_view(Checksums).substr(static_cast<std::size_t>(block) * record +
                                                  static_cast<std::size_t>(WeakBytes),
                                              static_cast<std::size_t>(StrongBytes));
}

std::optional<std::size_t> DeclaredControlFileBytes(std::string_view prefix) {
    const std::optional<Head> head = ParseHead(prefix);
    if (!head) {
        return std::nullopt;
    }
    return TotalBytes(*head);
}

std::optional<ControlFile> ParseControlFile(std::string_view text) {
    std::optional<Head> head = ParseHead(text);
    if (!head) {
        return std::nullopt;
    }
    const std::optional<std::size_t> total = TotalBytes(*head);
    // Both a cut-off file and one with extra bytes are refused, so each block below BlockCount()
    // has a full record.
    if (!total || *total != text.size()) {
        return std::nullopt;
    }
    head->Map.Checksums.assign(text.substr(head->Bytes));
    return std::move(head->Map);
}
