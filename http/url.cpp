/*
 * Takes URL text apart into a Url, and turns a Location value into absolute URL text. ParseUrl
 * first normalises the whole text, then cuts it from the left into scheme, authority and target,
 * and last divides the authority into user info, host and port. ResolveLocation joins a location
 * to the parts of an already parsed base. It returns text that has not been through ParseUrl's
 * checks, so these apply only once the result is parsed in turn. The functions share no state.
 */
#include "http/url.h"

#include "encoding/ascii.h"

#include <algorithm>
#include <charconv>
#include <vector>

namespace {

// The cast matters where char is signed: a byte above 127 would be negative there, pass as below
// 0x20 and get a URL with UTF-8 text refused.
bool HasControlByte(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

bool IsSchemeText(std::string_view scheme) {
    // all_of is true for an empty range, so without this test "://host" would have a valid scheme.
    if (scheme.empty()) {
        return false;
    }
    return std::all_of(scheme.begin(), scheme.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '+' || c == '-' || c == '.';
    });
}

std::optional<std::uint16_t> ParsePort(std::string_view text) {
    // Five digits at most keep the value within 99999, so from_chars cannot overflow and its
    // result needs no check. "65536" gets past here and fails the range test below; "host:" fails
    // for its empty port.
    if (text.empty() || text.size() > 5 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    unsigned value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    if (value == 0 || value > 65535) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

// Removes "." and ".." segments of an absolute path; a dot segment at the end leaves a '/'.
std::string RemoveDotSegments(std::string_view path) {
    std::vector<std::string_view> input;
    // Skipping the leading '/' avoids an empty first segment. "/a/../b/." becomes a, "..", b, ".";
    // the output ends as b and an empty segment, which is written "/b/".
    std::size_t start = path.empty() || path.front() != '/' ? 0 : 1;
    while (true) {
        const std::size_t end = path.find('/', start);
        input.push_back(path.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) {
            break;
        }
        start = end + 1;
    }
    std::vector<std::string_view> output;
    for (std::size_t i = 0; i < input.size(); ++i) {
        const bool last = i + 1 == input.size();
        if (input[i] == "..") {
            // A ".." at the root has nothing to remove and is dropped: "/../a" gives "/a".
            if (!output.empty()) {
                output.pop_back();
            }
        } else if (input[i] != ".") {
            output.push_back(input[i]);
            continue;
        }
        if (last) {
            output.emplace_back();
        }
    }
    std::string result;
    for (const std::string_view segment : output) {
        result += '/';
        result += segment;
    }
    return result.empty() ? "/" : result;
}

} // namespace

std::uint16_t DefaultPort(std::string_view scheme) {
    return ToLowerAscii(scheme) == "https" ? 443 : 80;
}

std::string Url::Path() const {
    return Target.substr(0, Target.find('?'));
}

std::string Url::Origin() const {
    std::string origin = Scheme + "://";
    // Built from PortText, not Port, so a port appears only if the URL wrote one, and in the same
    // digits.
    if (!UserInfo.empty()) {
        origin += UserInfo + "@";
    }
    origin += Host;
    if (!PortText.empty()) {
        origin += ":" + PortText;
    }
    return origin;
}

std::optional<Url> ParseUrl(std::string_view text) {
    std::string cleaned(text);
    std::replace(cleaned.begin(), cleaned.end(), '\\', '/');
    // Checked before the fragment goes: nothing after a '#' may smuggle a line break into a
    // name or a log line either.
    if (HasControlByte(cleaned)) {
        return std::nullopt;
    }
    cleaned = cleaned.substr(0, cleaned.find('#'));
    const std::size_t schemeEnd = cleaned.find("://");
    if (schemeEnd == std::string::npos || !IsSchemeText(cleaned.substr(0, schemeEnd))) {
        return std::nullopt;
    }
    Url url;
    url.Scheme = ToLowerAscii(cleaned.substr(0, schemeEnd));
    const std::size_t authorityStart = schemeEnd + 3;
    const std::size_t authorityEnd = cleaned.find_first_of("/?", authorityStart);
    // Without a '/' or '?' the end is npos; the count is then huge and substr stops at the end of
    // the text.
    std::string authority = cleaned.substr(authorityStart, authorityEnd - authorityStart);
    if (authorityEnd == std::string::npos) {
        url.Target.assign(1, '/');
    } else if (cleaned[authorityEnd] == '?') {
        url.Target.assign(1, '/');
        url.Target.append(cleaned, authorityEnd);
    } else {
        url.Target = cleaned.substr(authorityEnd);
    }
    // The last '@' divides, so user info may contain one itself: "a@b@h" gives "a@b" and host "h".
    // An '@' in the path or query is already cut off here.
    const std::size_t at = authority.rfind('@');
    if (at != std::string::npos) {
        url.UserInfo = authority.substr(0, at);
        authority.erase(0, at + 1);
    }
    std::size_t portColon = authority.rfind(':');
    // A bracketed IPv6 address has colons of its own, so the port colon is looked for only after
    // the ']'. "[::1]:8080" gives host "[::1]", brackets kept, and port 8080; with rfind alone,
    // "[::1]" would be cut inside the address.
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t bracket = authority.find(']');
        if (bracket == std::string::npos) {
            return std::nullopt;
        }
        portColon = authority.find(':', bracket);
    }
    url.Host = authority.substr(0, portColon);
    url.Port = DefaultPort(url.Scheme);
    if (portColon != std::string::npos) {
        url.PortText = authority.substr(portColon + 1);
        const auto port = ParsePort(url.PortText);
        if (!port) {
            return std::nullopt;
        }
        url.Port = *port;
    }
    if (url.Host.empty()) {
        return std::nullopt;
    }
    return url;
}

// The forms are tried from the most complete to the least, and the order counts: "//host/x" also
// starts with '/', so it must be recognised before the absolute path.
std::string ResolveLocation(const Url& base, std::string_view location) {
    // The fragment goes first: dot segments after a '#' must not climb the path.
    const std::string cleaned = [&] {
        std::string copy(location.substr(0, location.find('#')));
        std::replace(copy.begin(), copy.end(), '\\', '/');
        return copy;
    }();
    const std::size_t schemeEnd = cleaned.find("://");
    if (schemeEnd != std::string::npos && IsSchemeText(cleaned.substr(0, schemeEnd))) {
        return cleaned;
    }
    if (cleaned.rfind("//", 0) == 0) {
        return base.Scheme + ":" + cleaned;
    }
    if (cleaned.empty()) {
        return base.ToString();
    }
    if (cleaned.front() == '/') {
        // Only the path loses its dot segments; the query is put back untouched: "/a/../b?x=/../y"
        // gives "/b?x=/../y".
        const std::size_t query = cleaned.find('?');
        return base.Origin() + RemoveDotSegments(cleaned.substr(0, query)) +
               (query == std::string::npos ? "" : cleaned.substr(query));
    }
    if (cleaned.front() == '?') {
        return base.Origin() + base.Path() + cleaned;
    }
    const std::string basePath = base.Path();
    // Everything up to the last '/' of the base path is kept: base "/a/b/c" with "../d" joins to
    // "/a/b/../d", which becomes "/a/d".
    const std::string folder = basePath.substr(0, basePath.rfind('/') + 1);
    const std::size_t query = cleaned.find('?');
    return base.Origin() + RemoveDotSegments(folder + cleaned.substr(0, query)) +
           (query == std::string::npos ? "" : cleaned.substr(query));
}
