/*
 * Builds the Range header and turns a 206 reply back into the asked bytes, in one of two ways. A
 * body already in memory goes through BytesOfRangeReply, which has it cut into parts that are
 * views of the body and copies each asked range out of the part around it. For a body still
 * arriving, PlanOnePart works out from the part's Content-Range how much to skip and read, and
 * RangePickingSink keeps the asked bytes take by take. Both ways rely on ParseContentRange for
 * bounds, and a reply that breaks a rule gives nullopt rather than some of the pieces.
 */
#include "http/byte_ranges.h"

#include <algorithm>

#include "encoding/ascii.h"
#include "encoding/decimal.h"

namespace {

// Bytes points into the reply body, so a Part must not outlive it. Both places that make one have
// checked that Bytes is as long as Span, and BytesOfRangeReply counts its offsets on that.
struct Part {
    ByteRange Span;
    std::string_view Bytes;
};

// At most this many parts, and header lines in each, are read from a reply.
constexpr std::size_t MaxParts = 4096;
constexpr int MaxPartHeaderLines = 16;

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// The boundary of "multipart/byteranges; boundary=X" (X may be quoted); nullopt otherwise.
std::optional<std::string> BoundaryOf(std::string_view contentType) {
    const std::size_t semicolon = contentType.find(';');
    if (semicolon == std::string_view::npos ||
        ToLowerAscii(TrimBlanks(contentType.substr(0, semicolon))) != "multipart/byteranges") {
        return std::nullopt;
    }
    std::string_view parameters = contentType.substr(semicolon + 1);
    while (!parameters.empty()) {
        const std::size_t next = parameters.find(';');
        const std::string_view parameter = TrimBlanks(parameters.substr(0, next));
        parameters =
            next == std::string_view::npos ? std::string_view() : parameters.substr(next + 1);
        // Only the first '=' splits, so a boundary such as a=b keeps its own.
        const std::size_t equals = parameter.find('=');
        if (equals == std::string_view::npos ||
            ToLowerAscii(TrimBlanks(parameter.substr(0, equals))) != "boundary") {
            continue;
        }
        std::string_view value = TrimBlanks(parameter.substr(equals + 1));
        // The length check keeps a single quote character from counting as both the opening and
        // the closing one.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
            value = value.substr(1, value.size() - 2);
        }
        // A boundary is 1 to 70 characters.
        if (value.empty() || value.size() > 70) {
            return std::nullopt;
        }
        return std::string(value);
    }
    return std::nullopt;
}

// One part's header lines up to the empty line: its Content-Range, given exactly once.
std::optional<ContentRange> PartHead(std::string_view& body) {
    std::optional<ContentRange> range;
    // Runs 17 times at most: 16 header lines and the empty line that ends them.
    for (int lines = 0; lines <= MaxPartHeaderLines; ++lines) {
        const std::size_t end = body.find("\r\n");
        if (end == std::string_view::npos) {
            return std::nullopt;
        }
        const std::string_view line = body.substr(0, end);
        // body is the caller's view, so once the empty line is consumed it starts at the part's
        // first data byte.
        body.remove_prefix(end + 2);
        if (line.empty()) {
            return range;
        }
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) {
            return std::nullopt;
        }
        if (ToLowerAscii(TrimBlanks(line.substr(0, colon))) == "content-range") {
            // A second Content-Range is refused even if it agrees with the first.
            if (range) {
                return std::nullopt;
            }
            range = ParseContentRange(TrimBlanks(line.substr(colon + 1)));
            if (!range) {
                return std::nullopt;
            }
        }
    }
    return std::nullopt;
}

// Walks the body by the length each part states and never searches for the next delimiter, so file
// bytes that happen to look like a delimiter cannot split a part.
std::optional<std::vector<Part>> MultipartParts(std::string_view body, const std::string& boundary,
                                                std::uint64_t complete) {
    const std::string delimiter = "--" + boundary;
    // What may come before the first delimiter: line ends only.
    while (StartsWith(body, "\r\n")) {
        body.remove_prefix(2);
    }
    std::vector<Part> parts;
    // Still runs with 4096 parts held, so that the closing delimiter can be read; a 4097th part
    // ends the loop and refuses the body.
    while (parts.size() <= MaxParts) {
        if (!StartsWith(body, delimiter)) {
            return std::nullopt;
        }
        body.remove_prefix(delimiter.size());
        // Two dashes right after the delimiter close the body, and whatever follows them is
        // ignored. A body that closes before any part is refused.
        if (StartsWith(body, "--")) {
            return parts.empty() ? std::nullopt : std::optional(std::move(parts));
        }
        if (!StartsWith(body, "\r\n")) {
            return std::nullopt;
        }
        body.remove_prefix(2);
        const std::optional<ContentRange> range = PartHead(body);
        // The span is compared with the bytes left while still 64 bits wide, which makes the
        // narrowing to size_t below lossless.
        if (!range || range->Complete != complete || range->Span.Size() > body.size()) {
            return std::nullopt;
        }
        const auto size = static_cast<std::size_t>(range->Span.Size());
        parts.push_back({range->Span, body.substr(0, size)});
        body.remove_prefix(size);
        // The line end after the data belongs to the next delimiter, not to the part.
        if (!StartsWith(body, "\r\n")) {
            return std::nullopt;
        }
        body.remove_prefix(2);
    }
    return std::nullopt;
}

std::optional<std::vector<Part>> PartsOf(std::uint64_t complete,
                                         const std::optional<std::string>& contentType,
                                         const std::optional<std::string>& contentRange,
                                         std::string_view body) {
    // A Content-Range header decides alone: if it is malformed or does not match the body's
    // length, the reply is refused without trying it as multipart.
    if (contentRange) {
        const std::optional<ContentRange> range = ParseContentRange(*contentRange);
        if (!range || range->Complete != complete || range->Span.Size() != body.size()) {
            return std::nullopt;
        }
        return std::vector<Part>{{range->Span, body}};
    }
    const std::optional<std::string> boundary =
        contentType ? BoundaryOf(*contentType) : std::nullopt;
    if (!boundary) {
        return std::nullopt;
    }
    return MultipartParts(body, *boundary, complete);
}

} // namespace

std::string RangeHeaderValue(const std::vector<ByteRange>& ranges) {
    std::string value = "bytes=";
    for (const ByteRange& range : ranges) {
        if (&range != &ranges.front()) {
            value += ',';
        }
        value += std::to_string(range.First) + "-" + std::to_string(range.Last);
    }
    return value;
}

std::optional<ContentRange> ParseContentRange(std::string_view value) {
    if (!StartsWith(value, "bytes ")) {
        return std::nullopt;
    }
    value.remove_prefix(6);
    const std::size_t dash = value.find('-');
    const std::size_t slash = value.find('/');
    if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash) {
        return std::nullopt;
    }
    const auto first = DecimalNumber(value.substr(0, dash));
    const auto last = DecimalNumber(value.substr(dash + 1, slash - dash - 1));
    const auto complete = DecimalNumber(value.substr(slash + 1));
    if (!first || !last || !complete || *first > *last || *last >= *complete) {
        return std::nullopt;
    }
    return ContentRange{{*first, *last}, *complete};
}

std::optional<std::vector<std::string>>
BytesOfRangeReply(const std::vector<ByteRange>& asked, std::uint64_t complete,
                  const std::optional<std::string>& contentType,
                  const std::optional<std::string>& contentRange, std::string_view body) {
    const std::optional<std::vector<Part>> parts =
        PartsOf(complete, contentType, contentRange, body);
    if (!parts) {
        return std::nullopt;
    }
    std::vector<std::string> pieces;
    for (const ByteRange& range : asked) {
        const Part* holder = nullptr;
        for (const Part& part : *parts) {
            // The first part that covers the whole range serves it, and one part may serve
            // several. Asked 10-19 from a part 0-99 takes 10 bytes at offset 10.
            if (part.Span.First <= range.First && range.Last <= part.Span.Last) {
                holder = &part;
                break;
            }
        }
        if (holder == nullptr) {
            return std::nullopt;
        }
        pieces.emplace_back(
            holder->Bytes.substr(static_cast<std::size_t>(range.First - holder->Span.First),
                                 static_cast<std::size_t>(range.Size())));
    }
    return pieces;
}

std::optional<OnePartPlan> PlanOnePart(const std::vector<ByteRange>& asked, std::uint64_t complete,
                                       const ContentRange& part, std::int64_t contentLength) {
    if (asked.empty() || part.Complete != complete ||
        contentLength != static_cast<std::int64_t>(part.Span.Size())) {
        return std::nullopt;
    }
    std::size_t held = 0;
    // Stops at the first range outside the part, so the held ranges are an unbroken run from the
    // front of asked.
    while (held < asked.size() && asked[held].First >= part.Span.First &&
           asked[held].Last <= part.Span.Last) {
        ++held;
    }
    if (held == 0) {
        return std::nullopt;
    }
    std::uint64_t askedBytes = 0;
    for (const ByteRange& range : asked) {
        askedBytes += range.Size();
    }
    const std::uint64_t bound = askedBytes + MaxPartOverhead * (asked.size() + 1);
    const std::uint64_t start = asked.front().First;
    // Drops ranges from the end until the stretch fits. Asked 100-199, 300-399 and 1000000-1000099
    // of a part 0-1999999, the bound is 300 + 1024 * 4 = 4396; three ranges span 1000000 bytes,
    // two span 300, so the plan is Held 2, Skip 100, Keep 300.
    while (held > 1 && asked[held - 1].Last - start + 1 > bound) {
        --held;
    }
    return OnePartPlan{held, start - part.Span.First, asked[held - 1].Last - start + 1};
}

// asked and pieces are kept by reference and must outlive the sink. held must not exceed the size
// of asked, and what pieces held before is discarded.
RangePickingSink::RangePickingSink(const std::vector<ByteRange>& asked, std::size_t held,
                                   std::uint64_t partFirst, std::vector<std::string>& pieces)
    : Asked(asked), Held(held), At(partFirst), Pieces(pieces) {
    Pieces.assign(held, std::string());
}

// At, the file offset of the next byte, and Next, the range being filled, carry over between
// takes, so a range may be split anywhere. At only moves forward, so the ranges must be ascending
// and apart. With 10-19 and 30-39 asked from offset 0, a take of 32 bytes drops 10, keeps 10,
// drops 10 and keeps 2; the next take adds the other 8.
bool RangePickingSink::Take(std::string_view piece) {
    if (Full()) {
        return false;
    }
    while (!piece.empty() && !Full()) {
        const ByteRange& range = Asked[Next];
        if (At < range.First) {
            const auto dropped =
                static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), range.First - At));
            At += dropped;
            piece.remove_prefix(dropped);
            continue;
        }
        const auto taken =
            static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), range.Last + 1 - At));
        Pieces[Next].append(piece.substr(0, taken));
        At += taken;
        piece.remove_prefix(taken);
        if (At > range.Last) {
            ++Next;
        }
    }
    // The take that completes the last range is still accepted, and its surplus bytes are dropped.
    return true;
}
