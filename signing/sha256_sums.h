#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/crypto.h"

// The file SHA256SUMS as `sha256sum` writes it: per line 64 hex digits, a blank, a blank or
// '*', and a path with '/' between folders; a line that starts with '\' has its path escaped
// ("\\\\" for '\', "\\n" for a line break, "\\r" for a carriage return). Before the first
// such line it may have "# corvane release TIME" and "# corvane expires TIME" (once each, TIME
// as IsReleaseTime takes it), which `sha256sum -c` skips as comments; after those, one
// "# corvane size BYTES PATH" per listed file may follow (PATH written as on its digest line,
// a leading '\' marking it escaped), each naming a path that has a digest line. Between the
// two, the publisher's steering lines, once each: "# corvane rollout PERCENT" and
// "# corvane report URL PERCENT" (PERCENT from 0 to 100, at most two decimals; URL http or
// https, without blanks).
// The longest SHA256SUMS a run takes, as long as the longest list: a release of tens of
// thousands of files fits.
inline constexpr std::size_t MaxSumsBytes = 64u * 1024 * 1024;

class Sha256Sums {
public:
    // nullopt for any malformed line, or two lines for one path ('\' and '/' counting as the
    // same separator).
    [[nodiscard]] static std::optional<Sha256Sums> Parse(std::string_view text);

    // The digest for path ('/' between folders; a line's '\' counts as '/'), or nullptr when it
    // has no line.
    [[nodiscard]] const Sha256Digest* Find(std::string_view path) const;

    // The signed size of path's file, when a size line gives one.
    [[nodiscard]] std::optional<std::uint64_t> SizeOf(std::string_view path) const;

    // Every line's digest, in the order of their paths.
    [[nodiscard]] std::vector<Sha256Digest> AllDigests() const;
    // Every path with a line ('/' between folders), in order.
    [[nodiscard]] std::vector<std::string> AllPaths() const;

    // The release's signing time and the time it expires, as written; nullopt without them.
    [[nodiscard]] const std::optional<std::string>& ReleaseTime() const { return Release; }
    [[nodiscard]] const std::optional<std::string>& ExpiryTime() const { return Expires; }

    // The share of machines holding an older release that take this one, in hundredths of a
    // percent (0 to 10000); nullopt: every machine.
    [[nodiscard]] std::optional<int> RolloutHundredths() const { return Rollout; }
    // Where a run reports how it went, and the share of runs that do.
    struct ReportLine {
        std::string Url;
        int ShareHundredths = 10000;
    };
    [[nodiscard]] const std::optional<ReportLine>& Report() const { return ReportTo; }

private:
    // false for a line that is none of the two, or a second line of one kind.
    bool TakeTimeLine(std::string_view line);
    // false for a line that is no size line, or a second one for its path.
    bool TakeSizeLine(std::string_view line);
    // false for a line that is no rollout or report line, or a second one of its kind.
    bool TakeSteeringLine(std::string_view line);

    std::optional<std::string> Release;
    std::optional<std::string> Expires;
    std::optional<int> Rollout;
    std::optional<ReportLine> ReportTo;
    std::map<std::string, Sha256Digest> Digests; // by path with '/' only
    std::map<std::string, std::uint64_t> Sizes;  // the same
};

// "0" to "100", at most two decimals, as hundredths of a percent; nullopt for anything else.
[[nodiscard]] std::optional<int> PercentHundredths(std::string_view text);
