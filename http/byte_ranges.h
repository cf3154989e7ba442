#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/body_sink.h"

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

// How a single-part 206 is read for the asked ranges it holds, from the first on: the bytes of
// the part before the first of them are dropped as they arrive, and it is read from there to the
// end of the last held one, keeping only the asked bytes. That stretch runs no longer than the
// asked bytes and their allowance: ranges further on are left for the next request.
struct OnePartPlan {
    std::size_t Held = 0;   // the asked ranges the part holds, from the first on
    std::uint64_t Skip = 0; // bytes of the part before the first asked range
    std::uint64_t Keep = 0; // bytes from there to the end of the last held range
};

// nullopt when the part is not of a file of complete bytes, does not hold the first asked
// range, or its contentLength (-1: none) is not its span.
[[nodiscard]] std::optional<OnePartPlan> PlanOnePart(const std::vector<ByteRange>& asked,
                                                     std::uint64_t complete,
                                                     const ContentRange& part,
                                                     std::int64_t contentLength);

// Takes the one part of a ranged reply that holds every asked range and runs on past the last,
// from the first asked byte on, each take with its offset in the file; false when it wants no
// more (the rest of the part is then left unread).
class RangeStream {
public:
    virtual ~RangeStream() = default;
    [[nodiscard]] virtual bool TakeAt(std::uint64_t offset, std::string_view bytes) = 0;
};

// Takes a part's bytes from its first, partFirst, on and keeps those of the first held asked
// ranges, one piece each; the bytes between them are dropped as they arrive. Once the last held
// range is complete it refuses the next take (the reader stops there).
class RangePickingSink final : public BodySink {
public:
    RangePickingSink(const std::vector<ByteRange>& asked, std::size_t held, std::uint64_t partFirst,
                     std::vector<std::string>& pieces);
    bool Take(std::string_view piece) override;
    [[nodiscard]] bool Full() const { return Next == Held; }

private:
    const std::vector<ByteRange>& Asked;
    std::size_t Held;
    std::uint64_t At;
    std::vector<std::string>& Pieces;
    std::size_t Next = 0;
};
