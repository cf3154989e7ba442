#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

// A release's time as SHA256SUMS and corvane-release write it: "YYYY-MM-DDTHH:MM:SSZ", UTC.
// Written with fixed widths, so two such times order as their texts do.

// True for a time of exactly that form, with a real month, day, hour, minute and second.
[[nodiscard]] bool IsReleaseTime(std::string_view text);

// The moment as such a time.
[[nodiscard]] std::string ReleaseTimeOf(std::chrono::system_clock::time_point moment);

// What the working directory says was installed last.
struct InstalledRelease {
    enum class Kind {
        None,       // no signed release with a time was installed here
        Time,       // the release of Time was
        Unreadable, // something stands at the name (a link, a folder), but no file to read
        Damaged     // a file of its own, whose bytes are no release time (emptied, cut, changed)
    };
    Kind State = Kind::None;
    std::string Time;
};

enum class ReleaseVerdict { Accepted, Older, Expired };

// Whether a signed release (its release and expiry lines, when it has them) may be installed
// over what was installed, at now. Unreadable and Damaged count as newer than any: a run never
// goes back on a guess (it may confirm a damaged record's time elsewhere first).
[[nodiscard]] ReleaseVerdict JudgeRelease(const std::optional<std::string>& release,
                                          const std::optional<std::string>& expires,
                                          const InstalledRelease& installed, std::string_view now);
