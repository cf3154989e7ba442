#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "http/url.h"

// The proxy settings as read, before any is used (see ReadProxySettings).
struct ProxySettings {
    std::string HttpProxy;  // http_proxy
    std::string HttpsProxy; // https_proxy, else HTTPS_PROXY
    std::string NoProxy;    // no_proxy, else NO_PROXY
};

// The user's settings from the environment, as curl reads them. Uppercase HTTP_PROXY is never
// read: a web server may set it from a request header. (On Windows the user's WinHTTP settings
// would come first; they are not read yet.)
[[nodiscard]] ProxySettings ReadProxySettings();

struct Proxy {
    std::string Host;
    std::uint16_t Port = 1080;
    std::string Authorization; // "Basic …" when the proxy URL carries user:password
};

// A proxy URL: [http://][user:password@]host[:port]. nullopt when it cannot be used (no host,
// a scheme other than http, a bad port); the caller says so and goes on without it.
[[nodiscard]] std::optional<Proxy> ParseProxy(const std::string& text);

// True when host (and port) is on the no_proxy list: names and domain suffixes (".a.b" and
// "a.b" both match a.b and its subdomains), addresses matching only themselves, "*" for all,
// each with an optional ":port".
[[nodiscard]] bool BypassesProxy(const std::string& noProxy, const Url& url);

// The proxy settings a run uses, and the ones it could not use (to be reported).
struct ProxyChoice {
    std::optional<Proxy> ForHttp;
    std::optional<Proxy> ForHttps;
    std::string NoProxy;
    std::vector<std::string> Unusable; // the settings given but not usable, as written

    // The proxy for url, or nullopt to go straight.
    [[nodiscard]] std::optional<Proxy> For(const Url& url) const;
};

[[nodiscard]] ProxyChoice ChooseProxies(const ProxySettings& settings);

// user:password as a Basic credential, percent-escapes decoded.
[[nodiscard]] std::string BasicAuthorization(const std::string& userInfo);
