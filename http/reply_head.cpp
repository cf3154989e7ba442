/*
 * Turns the bytes of an HTTP reply head into a status, a reason and a list of headers, and answers
 * from that list how the body is framed and whether the connection ends. Feed gathers bytes in
 * Line across calls until an LF comes, then hands the line to TakeLine, which moves the state from
 * status line to header lines to Done. Once Done or a limit is reached, Feed takes nothing more
 * until Reset, so body bytes stay with the caller.
 */
#include "http/reply_head.h"

#include <algorithm>
#include <charconv>

#include "encoding/ascii.h"

namespace {

int ParseStatus(std::string_view line) {
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos) {
        return 0;
    }
    const std::string_view rest = TrimBlanks(line.substr(space + 1));
    int status = 0;
    // Parsing stops at the first character that is not a digit, so "HTTP/1.1 404 Not Found" gives
    // 404; no digits or an overflow gives 0.
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), status);
    if (error != std::errc() || end == rest.data() || status < 0) {
        return 0;
    }
    return status;
}

// The status line's words after the code ("Not Found"), as the server wrote them.
std::string ReasonOf(std::string_view line) {
    // Without a blank, find gives npos, on which substr would throw; the min turns that into an
    // empty rest.
    const std::string_view rest = TrimBlanks(line.substr(std::min(line.find(' '), line.size())));
    const std::size_t space = rest.find(' ');
    return space == std::string_view::npos ? std::string()
                                           : std::string(TrimBlanks(rest.substr(space)));
}

} // namespace

std::optional<std::string> ReplyHead::Header(std::string_view name) const {
    for (const auto& [key, value] : Headers) {
        if (EqualsIgnoringCase(key, name)) {
            return value;
        }
    }
    return std::nullopt;
}

std::vector<std::string> ReplyHead::AllHeaders(std::string_view name) const {
    std::vector<std::string> values;
    for (const auto& [key, value] : Headers) {
        if (EqualsIgnoringCase(key, name)) {
            values.push_back(value);
        }
    }
    return values;
}

std::int64_t ReplyHead::ContentLength() const {
    const auto value = Header("Content-Length");
    if (!value) {
        return -1;
    }
    std::int64_t length = -1;
    const auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), length);
    // The whole value has to be one number: "12a" and "5, 5" give -1, as does one too large for
    // signed 64 bits.
    if (error != std::errc() || end != value->data() + value->size() || length < 0) {
        return -1;
    }
    return length;
}

TransferCoding ReplyHead::Coding() const {
    std::vector<std::string_view> codings;
    // The views in codings point into these strings, so they have to live until the last
    // comparison.
    const std::vector<std::string> values = AllHeaders("Transfer-Encoding");
    for (const std::string& value : values) {
        std::size_t start = 0;
        // A start past value.size() ends the loop: for "gzip, chunked" (13 characters) it goes 0,
        // 5, 14.
        while (start <= value.size()) {
            const std::size_t comma = std::min(value.find(',', start), value.size());
            const std::string_view coding =
                TrimBlanks(std::string_view(value).substr(start, comma - start));
            if (!coding.empty()) {
                codings.push_back(coding);
            }
            start = comma + 1;
        }
    }
    if (codings.empty()) {
        return TransferCoding::None;
    }
    // Only chunked is understood; a body in any other coding would be installed encoded.
    return codings.size() == 1 && EqualsIgnoringCase(codings.front(), "chunked")
               ? TransferCoding::Chunked
               : TransferCoding::Unsupported;
}

bool ReplyHead::WantsClose() const {
    for (const char* name : {"Connection", "Proxy-Connection"}) {
        const auto value = Header(name);
        if (value && EqualsIgnoringCase(*value, "close")) {
            return true;
        }
    }
    return false;
}

// Needed before another head is read; it also empties the head that Head() refers to, so copy what
// is still wanted first.
void ReplyHeadParser::Reset() {
    ParserState = State::StatusLine;
    Consumed = 0;
    Line.clear();
    Result = ReplyHead{};
}

std::size_t ReplyHeadParser::Feed(std::string_view data) {
    std::size_t used = 0;
    while (used < data.size() && ParserState != State::Done && ParserState != State::LineTooLong &&
           ParserState != State::TooLarge) {
        const std::string_view rest = data.substr(used);
        const std::size_t lf = rest.find('\n');
        const std::size_t take = lf == std::string_view::npos ? rest.size() : lf + 1;
        Line.append(rest.substr(0, lf == std::string_view::npos ? take : lf));
        used += take;
        Consumed += take;
        // Consumed counts line ends and skipped lines too, over all calls since Reset, so endless
        // empty lines also reach the limit.
        if (Consumed > MaxHeadSize) {
            ParserState = State::TooLarge;
            break;
        }
        if (lf == std::string_view::npos) {
            // Room for a CR that may still come before the LF.
            if (Line.size() > MaxHeadLineLength + 1) {
                ParserState = State::LineTooLong;
            }
            break;
        }
        // The CR is dropped only once the LF is here, so a CR LF split between two calls still
        // ends the line properly.
        if (!Line.empty() && Line.back() == '\r') {
            Line.pop_back();
        }
        if (Line.size() > MaxHeadLineLength) {
            ParserState = State::LineTooLong;
            break;
        }
        TakeLine(Line);
        Line.clear();
    }
    return used;
}

void ReplyHeadParser::TakeLine(std::string_view line) {
    if (ParserState == State::StatusLine) {
        if (!line.empty()) {
            Result.Status = ParseStatus(line);
            Result.Reason = ReasonOf(line);
            ParserState = State::HeaderLines;
        }
        return;
    }
    if (line.empty()) {
        ParserState = State::Done;
        return;
    }
    // With no header yet there is nothing to continue, and the line is read as a header itself.
    if ((line.front() == ' ' || line.front() == '\t') && !Result.Headers.empty()) {
        // A folded line continues the value; a blank one adds nothing (not even a blank).
        if (const std::string_view more = TrimBlanks(line); !more.empty()) {
            Result.Headers.back().second += " ";
            Result.Headers.back().second += more;
        }
        return;
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
        return; // not a header: forgiven and skipped
    }
    // Split at the first colon, so "X: a:80" keeps "a:80" as its value.
    Result.Headers.emplace_back(std::string(TrimBlanks(line.substr(0, colon))),
                                std::string(TrimBlanks(line.substr(colon + 1))));
}
