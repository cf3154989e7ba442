#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A span of a file's bytes, both ends included.
struct ByteRange {
    std::uint64_t First = 0;
    std::uint64_t Last = 0;
    [[nodiscard]] std::uint64_t Size() const { return Last - First + 1; }
};

// The Range header's value for ranges (ascending, apart): "bytes=0-99,200-299".
[[nodiscard]] std::string RangeHeaderValue(const std::vector<ByteRange>& ranges);

struct ContentRange {
    ByteRange Span;
    std::uint64_t Complete = 0; // the whole file's length
};

// "bytes FIRST-LAST/COMPLETE" exactly, with FIRST <= LAST < COMPLETE; nullopt otherwise.
[[nodiscard]] std::optional<ContentRange> ParseContentRange(std::string_view value);

// A reply to a ranged request should never carry more than this per part beyond its bytes.
inline constexpr std::size_t MaxPartOverhead = 1024;

// The bytes of each asked range (in their order) from a 206 reply of a file of complete bytes:
// one part named by contentRange, or the parts of a multipart/byteranges body. Every part must
// lie inside the file and state its length, and each asked range must lie inside a part (a
// server may join ranges). nullopt for anything else.
[[nodiscard]] std::optional<std::vector<std::string>>
BytesOfRangeReply(const std::vector<ByteRange>& asked, std::uint64_t complete,
                  const std::optional<std::string>& contentType,
                  const std::optional<std::string>& contentRange, std::string_view body);
