/*
 * Turns a request's Range header into spans and cuts the matching bytes out of a served file.
 * ServingRanges wraps this as a Serve function: it parses with AskedRanges, looks the target up,
 * and passes both to RangedReply, or leaves the request to UpdateFrom.
 */
#pragma once

// Ranged replies as web servers send them, for a scripted server: what a request asked, and
// the 206 nginx would answer.
#include <algorithm>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "http/byte_ranges.h"
#include "tests/support/update_script.h"

using Serve = std::function<ScriptedReply(const RecordedRequest&)>;

// "bytes=A-": up to the file's end.
constexpr std::uint64_t OpenEnd = ~std::uint64_t{0};

// The Range header's spans, "bytes=A-B,C-D"; empty when there is none.
inline std::vector<ByteRange> AskedRanges(const RecordedRequest& request) {
    const std::size_t at = request.Raw.find("\r\nRange: bytes=");
    std::vector<ByteRange> ranges;
    if (at == std::string::npos) {
        return ranges;
    }
    // The 15 skips "\r\nRange: bytes=", and the search for the line's end starts at + 2 to get
    // past the match's own "\r".
    std::istringstream value(request.Raw.substr(at + 15, request.Raw.find('\r', at + 2) - at - 15));
    for (std::string span; std::getline(value, span, ',');) {
        const std::size_t dash = span.find('-');
        const std::string last = span.substr(dash + 1);
        // "500-" leaves last empty and becomes {500, OpenEnd}, which RangedReply cuts to the
        // file's end.
        ranges.push_back(
            {std::stoull(span.substr(0, dash)), last.empty() ? OpenEnd : std::stoull(last)});
    }
    return ranges;
}

// As nginx answers: one range in a plain 206, several in multipart/byteranges.
inline ScriptedReply RangedReply(const std::string& file, std::vector<ByteRange> ranges) {
    for (ByteRange& range : ranges) {
        // Last is inclusive: for a 100-byte file "40-" ends at 99 and is announced as "bytes
        // 40-99/100".
        range.Last = std::min<std::uint64_t>(range.Last, file.size() - 1);
    }
    const std::string complete = "/" + std::to_string(file.size());
    const auto span = [&](const ByteRange& range) {
        return "bytes " + std::to_string(range.First) + "-" + std::to_string(range.Last) + complete;
    };
    const auto bytes = [&](const ByteRange& range) {
        return file.substr(static_cast<std::size_t>(range.First),
                           static_cast<std::size_t>(range.Size()));
    };
    if (ranges.size() == 1) {
        return ScriptedReply::Of(
            HttpReply(206, bytes(ranges[0]), {"Content-Range: " + span(ranges[0])}));
    }
    std::string body;
    for (const ByteRange& range : ranges) {
        // The leading line break belongs to the boundary, not to the bytes of the part before it.
        body += "\r\n--00000000000000000001\r\nContent-Type: application/octet-stream\r\n"
                "Content-Range: " +
                span(range) + "\r\n\r\n" + bytes(range);
    }
    body += "\r\n--00000000000000000001--\r\n";
    return ScriptedReply::Of(HttpReply(
        206, body, {"Content-Type: multipart/byteranges; boundary=00000000000000000001"}));
}

// The returned function holds its own copy of files, so it can outlive the caller's table.
inline Serve ServingRanges(const std::map<std::string, std::string>& files) {
    return [files](const RecordedRequest& request) {
        const std::vector<ByteRange> ranges = AskedRanges(request);
        const auto found = files.find(request.Target());
        // The lookup takes the target as sent, so a name that matches only after percent-decoding
        // gets the whole file from UpdateFrom, even with a Range.
        if (ranges.empty() || found == files.end()) {
            return UpdateFrom(request, files);
        }
        return RangedReply(found->second, ranges);
    };
}
