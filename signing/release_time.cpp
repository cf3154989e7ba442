/*
 * Checks, writes and compares UTC times kept as fixed-width text, and decides from them whether a
 * release may be installed. JudgeRelease compares its times as plain strings, so it relies on
 * callers passing the form that IsReleaseTime accepts and ReleaseTimeOf writes. Nothing here reads
 * the clock or keeps state: the current time comes in as an argument.
 */
#include "signing/release_time.h"

#include <cstdio>

namespace {

// The number written at text[at..at+width), when all of it is digits.
std::optional<int> DigitsAt(std::string_view text, std::size_t at, std::size_t width) {
    // There is no bounds check: the caller must have made sure that at + width lies within text.
    int value = 0;
    for (std::size_t i = at; i < at + width; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return std::nullopt;
        }
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

bool InRange(std::optional<int> value, int low, int high) {
    return value && *value >= low && *value <= high;
}

} // namespace

bool IsReleaseTime(std::string_view text) {
    // 0123456789012345678 9
    // YYYY-MM-DDTHH:MM:SS Z
    if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' ||
        text[13] != ':' || text[16] != ':' || text[19] != 'Z') {
        return false;
    }
    const std::optional<int> year = DigitsAt(text, 0, 4);
    const std::optional<int> month = DigitsAt(text, 5, 2);
    const std::optional<int> day = DigitsAt(text, 8, 2);
    if (!year || !InRange(month, 1, 12) || !InRange(day, 1, 31) ||
        !InRange(DigitsAt(text, 11, 2), 0, 23) || !InRange(DigitsAt(text, 14, 2), 0, 59) ||
        !InRange(DigitsAt(text, 17, 2), 0, 59)) {
        return false;
    }
    // The day check above lets 31 through for every month; the calendar check catches the rest, so
    // 2023-02-29 fails and 2024-02-29 passes.
    const std::chrono::year_month_day date{std::chrono::year(*year),
                                           std::chrono::month(static_cast<unsigned>(*month)),
                                           std::chrono::day(static_cast<unsigned>(*day))};
    return date.ok();
}

std::string ReleaseTimeOf(std::chrono::system_clock::time_point moment) {
    using namespace std::chrono;
    // floor rounds towards the past, even before 1970, so the time of day left after taking off
    // the days is never negative.
    const auto seconds = floor<std::chrono::seconds>(moment);
    const auto days = floor<std::chrono::days>(seconds);
    const year_month_day date(days);
    const hh_mm_ss time(seconds - days);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ",
                  static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()), static_cast<int>(time.hours().count()),
                  static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    return text;
}

ReleaseVerdict JudgeRelease(const std::optional<std::string>& release,
                            const std::optional<std::string>& expires,
                            const InstalledRelease& installed, std::string_view now) {
    switch (installed.State) {
    case InstalledRelease::Kind::None:
        break;
    case InstalledRelease::Kind::Time:
        // A release without a time could be any release, an older one too.
        if (!release || *release < installed.Time) {
            return ReleaseVerdict::Older;
        }
        break;
    case InstalledRelease::Kind::Unreadable:
    case InstalledRelease::Kind::Damaged:
        return ReleaseVerdict::Older;
    }
    // A release is still accepted in the very second it expires, and one without an expiry time
    // never expires.
    if (expires && *expires < now) {
        return ReleaseVerdict::Expired;
    }
    return ReleaseVerdict::Accepted;
}
