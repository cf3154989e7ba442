#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct Url {
    std::string Scheme; // lower-cased
    std::string UserInfo;
    std::string Host;
    std::string PortText; // as written, empty when the URL gives none
    std::uint16_t Port = 0;
    std::string Target; // path and query exactly as written, never empty ("/" at least)

    [[nodiscard]] std::string Path() const;   // Target without its query
    [[nodiscard]] std::string Origin() const; // scheme://[userinfo@]host[:port]
    [[nodiscard]] std::string ToString() const { return Origin() + Target; }
};

// Splits a URL after turning every '\' into '/' and dropping any fragment. Nothing is
// percent-encoded: blanks and bytes above 127 stay as they are. Fails (nullopt) without
// "://", with an empty host, a bad port, or a control byte anywhere, so that no request line
// can be split by the URL.
[[nodiscard]] std::optional<Url> ParseUrl(std::string_view text);

// The default port of a scheme: 443 for https, 80 for everything else.
[[nodiscard]] std::uint16_t DefaultPort(std::string_view scheme);

// A Location value resolved against the URL it came from.
[[nodiscard]] std::string ResolveLocation(const Url& base, std::string_view location);
