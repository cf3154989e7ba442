#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/url.h"

struct Cookie {
    std::string Name;
    std::string Value;
    std::string Domain;   // lower-case, without a leading '.'
    bool HostOnly = true; // no Domain attribute: only the host that set it
    std::string Path = "/";
    bool Secure = false;
    std::optional<std::chrono::system_clock::time_point> Expires;
};

// Cookies kept for one run: filled from every reply, offered to every request.
class CookieStore {
public:
    using Clock = std::chrono::system_clock;

    // One Set-Cookie or Set-Cookie2 value received from url. A cookie whose Domain does not
    // domain-match the host that set it is dropped; an expired one removes its namesake.
    void Store(const Url& url, std::string_view setCookieValue, Clock::time_point now);

    // The Cookie line value for a request to url ("" when none): expired cookies are dropped
    // first; a cookie goes out when its domain matches the host, its path is a prefix of the
    // request path, its value is not empty, and it is not secure unless the channel is.
    [[nodiscard]] std::string CookieLineFor(const Url& url, bool secureChannel,
                                            Clock::time_point now);

    [[nodiscard]] const std::vector<Cookie>& Cookies() const { return Jar; }

private:
    std::vector<Cookie> Jar;
};

// Parses the usual cookie date forms ("Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94
// 08:49:37 GMT", "Sun Nov  6 08:49:37 1994"); nullopt when it cannot.
[[nodiscard]] std::optional<std::chrono::system_clock::time_point>
ParseCookieDate(std::string_view text);
