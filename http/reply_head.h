#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Longest line accepted in a reply head; a longer one fails the request.
inline constexpr std::size_t MaxHeadLineLength = 16384;
// A whole reply head (or a chunked body's trailer) is never larger: endless header lines
// would otherwise grow memory without bound.
inline constexpr std::size_t MaxHeadSize = 256 * 1024;
// Interim (1xx) replies skipped before the real one; a server sending them without end fails
// the request instead of holding the run.
inline constexpr int MaxInterimReplies = 16;

// How the body is framed, from Transfer-Encoding.
enum class TransferCoding {
    None,        // no Transfer-Encoding: Content-Length, or until the server closes
    Chunked,     // exactly "chunked"
    Unsupported, // anything else (gzip, "gzip, chunked", …): the body cannot be taken as is
};

struct ReplyHead {
    int Status = 0;     // 0 when the status line holds no number
    std::string Reason; // the status line's words after the number
    std::vector<std::pair<std::string, std::string>> Headers; // in order, values trimmed

    // The first value of a header, name compared ignoring case.
    [[nodiscard]] std::optional<std::string> Header(std::string_view name) const;
    [[nodiscard]] std::vector<std::string> AllHeaders(std::string_view name) const;
    // -1 when absent or not a number.
    [[nodiscard]] std::int64_t ContentLength() const;
    // The body's length as framed by Content-Length: -1 without one, and for a chunked body,
    // whose chunks frame it instead.
    [[nodiscard]] std::int64_t DeclaredLength() const { return IsChunked() ? -1 : ContentLength(); }
    [[nodiscard]] TransferCoding Coding() const;
    [[nodiscard]] bool IsChunked() const { return Coding() == TransferCoding::Chunked; }
    [[nodiscard]] bool WantsClose() const;
};

// Reads one reply head from input cut anywhere.
class ReplyHeadParser {
public:
    enum class State {
        StatusLine,  // expects the status line; empty lines before it are forgiven
        HeaderLines, // expects "Name: value" lines; a line starting with a blank continues the
                     // previous value; an empty line ends the head
        Done,
        LineTooLong, // a line ran past MaxHeadLineLength before its LF
        TooLarge,    // the head ran past MaxHeadSize
    };

    // Consumes bytes up to the end of the head and reports how many it took. A line ends at
    // LF; a CR right before it is dropped.
    std::size_t Feed(std::string_view data);

    [[nodiscard]] State CurrentState() const { return ParserState; }
    [[nodiscard]] const ReplyHead& Head() const { return Result; }
    void Reset();

private:
    void TakeLine(std::string_view line);

    State ParserState = State::StatusLine;
    std::size_t Consumed = 0;
    std::string Line;
    ReplyHead Result;
};
