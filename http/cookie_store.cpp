/*
 * Keeps cookies between requests: it turns a Set-Cookie value into an entry of Jar and builds the
 * Cookie line for a later request from the entries that fit. Store splits the value at ';', takes
 * the name and value from the first piece and lets the other pieces set domain, path, security and
 * expiry. CookieLineFor then applies the same domain test that Store used to accept the cookie,
 * plus a path and a channel test. Hosts are lower-cased on both sides, because the comparisons are
 * exact. The helpers return views into the text they are given, so that text must outlive them.
 */
#include "http/cookie_store.h"

#include <algorithm>
#include <charconv>
#include <chrono>

#include "encoding/ascii.h"

namespace {

// A moment in whole seconds as a clock time; a far year ("never expires") saturates at the
// clock's end instead of overflowing it.
CookieStore::Clock::time_point SaturatedTime(std::chrono::sys_seconds moment) {
    using Clock = CookieStore::Clock;
    // Both limits are rounded inwards to whole seconds, so a moment strictly between them converts
    // without overflow. A clock counting nanoseconds in 64 bits ends in the year 2262, so a cookie
    // date in 2500 takes the upper branch.
    const auto last = std::chrono::floor<std::chrono::seconds>(Clock::time_point::max());
    const auto first = std::chrono::ceil<std::chrono::seconds>(Clock::time_point::min());
    if (moment.time_since_epoch() >= last.time_since_epoch()) {
        return Clock::time_point::max();
    }
    if (moment.time_since_epoch() <= first.time_since_epoch()) {
        return Clock::time_point::min();
    }
    return Clock::time_point(
        std::chrono::duration_cast<Clock::duration>(moment.time_since_epoch()));
}

// Strips one pair of quotes. A lone quote character stays, since it would have to be both the
// opening and the closing one, and a quoted empty text becomes empty.
std::string_view Unquote(std::string_view text) {
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
        return text.substr(1, text.size() - 2);
    }
    return text;
}

// A dotted IPv4 address or an IPv6 one (it holds ':'): such a host matches only itself.
bool IsIpAddress(std::string_view host) {
    if (host.find(':') != std::string_view::npos) {
        return true;
    }
    // Digits and dots alone are enough here; the form of the address is not checked. An empty host
    // is no address.
    return !host.empty() && std::all_of(host.begin(), host.end(),
                                        [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

bool DomainMatches(std::string_view host, std::string_view domain) {
    if (host == domain) {
        return true;
    }
    return !IsIpAddress(host) && host.size() > domain.size() && host.ends_with(domain) &&
           host[host.size() - domain.size() - 1] == '.';
}

// A cookie path matches the request path itself and what lies below it, at a '/' only.
bool PathMatches(std::string_view requestPath, std::string_view cookiePath) {
    if (!requestPath.starts_with(cookiePath)) {
        return false;
    }
    // The last test indexes within bounds: the request path starts with the cookie path and
    // differs in size, so it is longer. Cookie path /a thus matches /a and /a/b but not /ab.
    return requestPath.size() == cookiePath.size() || cookiePath.ends_with('/') ||
           requestPath[cookiePath.size()] == '/';
}

// Nothing from a server may put CR, LF, NUL or another control byte into a request head.
bool HasControlByte(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed, and UTF-8
        // text would count as control bytes.
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

// Returns at least one part, even for empty text, which is why Store may call front() unchecked.
// Empty parts are kept: "a;;b" gives three, and "a;" gives "a" and an empty one.
std::vector<std::string_view> SplitOn(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) {
            break;
        }
        start = end + 1;
    }
    return parts;
}

// Looks at the first three letters only, so "November" gives 11 as "Nov" does. 0 means no month,
// which lets the date parser pass over weekday names.
int MonthNumber(std::string_view token) {
    static const char* const months[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                         "jul", "aug", "sep", "oct", "nov", "dec"};
    const std::string lower = ToLowerAscii(token.substr(0, 3));
    for (int i = 0; i < 12; ++i) {
        if (lower == months[i]) {
            return i + 1;
        }
    }
    return 0;
}

} // namespace

std::optional<std::chrono::system_clock::time_point> ParseCookieDate(std::string_view text) {
    // Day and month 0, and year and hour -1, stand for "not found yet"; the range check at the end
    // refuses a date in which one of them is still unset. Minute and second need no such mark, as
    // they are read along with the hour.
    int day = 0, month = 0, year = -1, hour = -1, minute = 0, second = 0;
    std::string normalized(text);
    // Turning commas, dashes and tabs into blanks brings the different date forms down to one list
    // of words; runs of blanks give empty tokens, which the loop skips.
    std::replace_if(
        normalized.begin(), normalized.end(),
        [](char c) { return c == ',' || c == '-' || c == '\t'; }, ' ');
    for (std::string_view token : SplitOn(normalized, ' ')) {
        if (token.empty()) {
            continue;
        }
        if (token.find(':') != std::string_view::npos && hour < 0) {
            const auto parts = SplitOn(token, ':');
            if (parts.size() == 3) {
                std::from_chars(parts[0].data(), parts[0].data() + parts[0].size(), hour);
                std::from_chars(parts[1].data(), parts[1].data() + parts[1].size(), minute);
                std::from_chars(parts[2].data(), parts[2].data() + parts[2].size(), second);
            }
        } else if (token[0] >= '0' && token[0] <= '9') {
            int number = 0;
            std::from_chars(token.data(), token.data() + token.size(), number);
            // The first number of one or two digits is the day and the next number is the year, so
            // "06 Nov 1994" and "Nov  6 08:49:37 1994" both work without knowing the form.
            if (day == 0 && token.size() <= 2) {
                day = number;
            } else if (year < 0) {
                // Two-digit years turn at 70: 69 becomes 2069, 70 becomes 1970 and 94 becomes
                // 1994.
                year = token.size() <= 2 ? (number < 70 ? 2000 + number : 1900 + number) : number;
            }
        } else if (month == 0) {
            // Tried on each word until one is a month: "Sun" gives 0 and leaves the search open,
            // "Nov" ends it, and a later "GMT" is not looked at.
            month = MonthNumber(token);
        }
    }
    // Second 60 is let through for leap seconds; the sum below carries it into the next minute.
    if (day < 1 || day > 31 || month == 0 || year < 1601 || hour < 0 || hour > 23 || minute > 59 ||
        second > 60) {
        return std::nullopt;
    }
    if (year > 9999) {
        return CookieStore::Clock::time_point::max(); // beyond the calendar: never expires
    }
    using namespace std::chrono;
    // Day 31 of a 30-day month runs on into the next, as calendar arithmetic does.
    const sys_days first =
        year_month_day{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                       std::chrono::day{1}};
    // Counting from the first of the month keeps every day up to 31 valid: 31 November is 1
    // November plus 30 days, that is 1 December. The time is taken as UTC.
    const sys_seconds moment =
        first + days{day - 1} + hours{hour} + minutes{minute} + std::chrono::seconds{second};
    return SaturatedTime(moment);
}

namespace {

// When a Max-Age of value seconds from now ends; nullopt when it is no number. A huge one keeps
// the cookie for the run rather than overflowing.
std::optional<CookieStore::Clock::time_point> MaxAgeExpiry(std::string_view value,
                                                           CookieStore::Clock::time_point now) {
    using Clock = CookieStore::Clock;
    long long seconds = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), seconds);
    // The whole value must be a number: "60" passes, while "60s" stops early and gives nullopt.
    if (error != std::errc() || end != value.data() + value.size()) {
        return std::nullopt;
    }
    // The room left is worked out by subtraction before anything is added to now, so the sum
    // further down cannot pass the clock's end. Zero and negative ages give the earliest time,
    // which counts as expired.
    const auto left =
        std::chrono::duration_cast<std::chrono::seconds>(Clock::time_point::max() - now);
    return seconds <= 0              ? Clock::time_point::min()
           : seconds >= left.count() ? Clock::time_point::max()
                                     : now + std::chrono::seconds(seconds);
}

} // namespace

void CookieStore::Store(const Url& url, std::string_view setCookieValue, Clock::time_point now) {
    const auto attributes = SplitOn(setCookieValue, ';');
    const std::string_view pair = TrimBlanks(attributes.front());
    const std::size_t equals = pair.find('=');
    if (equals == std::string_view::npos || TrimBlanks(pair.substr(0, equals)).empty()) {
        return;
    }
    const std::string host = ToLowerAscii(url.Host);
    Cookie cookie;
    cookie.Name = std::string(TrimBlanks(pair.substr(0, equals)));
    cookie.Value = std::string(Unquote(TrimBlanks(pair.substr(equals + 1))));
    // Only the name and value are checked, because only they are written into a request; domain
    // and path are merely compared.
    if (HasControlByte(cookie.Name) || HasControlByte(cookie.Value)) {
        return;
    }
    cookie.Domain = host;
    // Held apart from Expires so that Max-Age wins whichever of the two comes first in the value.
    std::optional<Clock::time_point> maxAgeExpiry;
    for (std::size_t i = 1; i < attributes.size(); ++i) {
        const std::string_view attribute = TrimBlanks(attributes[i]);
        const std::size_t attributeEquals = attribute.find('=');
        // With no '=' the position is npos and substr takes the whole attribute, so a bare
        // "Secure" still yields its name.
        const std::string name = ToLowerAscii(TrimBlanks(attribute.substr(0, attributeEquals)));
        const std::string_view value =
            attributeEquals == std::string_view::npos
                ? std::string_view()
                : Unquote(TrimBlanks(attribute.substr(attributeEquals + 1)));
        if (name == "domain" && !value.empty()) {
            std::string domain = ToLowerAscii(value);
            if (domain.front() == '.') {
                domain.erase(0, 1);
            }
            // A server may only set cookies for its own domain and the domains above it.
            if (domain.empty() || !DomainMatches(host, domain)) {
                return;
            }
            cookie.Domain = domain;
            cookie.HostOnly = false;
        } else if (name == "path" && !value.empty() && value.front() == '/') {
            cookie.Path = std::string(value);
        } else if (name == "secure") {
            // Over plain http anyone on the path could have set it: the cookie is ignored.
            if (url.Scheme != "https") {
                return;
            }
            cookie.Secure = true;
        } else if (name == "expires") {
            if (const auto date = ParseCookieDate(value)) {
                cookie.Expires = *date;
            }
        } else if (name == "max-age" && !value.empty()) {
            if (const auto expiry = MaxAgeExpiry(value, now)) {
                maxAgeExpiry = expiry;
            }
        }
    }
    if (maxAgeExpiry) {
        cookie.Expires = maxAgeExpiry;
    }
    // Runs only after all the checks have passed, so a refused cookie leaves the stored one alone.
    // It must also come before the expiry test below, because that is how a server deletes a
    // cookie: it sends the same name, domain and path with a past date.
    std::erase_if(Jar, [&](const Cookie& old) {
        return old.Name == cookie.Name && old.Domain == cookie.Domain && old.Path == cookie.Path;
    });
    if (cookie.Expires && *cookie.Expires <= now) {
        return;
    }
    Jar.push_back(std::move(cookie));
}

std::string CookieStore::CookieLineFor(const Url& url, bool secureChannel, Clock::time_point now) {
    // Dropping expired entries here changes Jar, so building the line is no read-only call.
    std::erase_if(Jar,
                  [&](const Cookie& cookie) { return cookie.Expires && *cookie.Expires <= now; });
    const std::string host = ToLowerAscii(url.Host);
    const std::string path = url.Path();
    std::string line;
    for (const Cookie& cookie : Jar) {
        const bool domainOk =
            cookie.HostOnly ? host == cookie.Domain : DomainMatches(host, cookie.Domain);
        // A cookie with an empty value stays in Jar but is not sent.
        if (!domainOk || !PathMatches(path, cookie.Path) || cookie.Value.empty() ||
            (cookie.Secure && !secureChannel)) {
            continue;
        }
        if (!line.empty()) {
            line += "; ";
        }
        line += cookie.Name + "=" + cookie.Value;
    }
    return line;
}
