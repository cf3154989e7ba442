#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "http/url.h"
#include "platform/system_proxy.h"

// The proxy settings as read, before any is used (see ReadProxySettings).
struct ProxySettings {
    std::string HttpProxy;                    // http_proxy
    std::string HttpsProxy;                   // https_proxy, else HTTPS_PROXY
    std::string NoProxy;                      // no_proxy, else NO_PROXY
    std::optional<SystemProxySetting> System; // the user's system setting, first when there
};

// The user's system setting (Windows: WinHTTP's view of the user's settings), then the
// environment as curl reads it. Uppercase HTTP_PROXY is never read: a web server may set it
// from a request header.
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

// From a system's static proxy list ("host:port" for every scheme, or "http=host:port;
// https=host:port"): the proxy for scheme, nullopt when none is named for it or it is unusable.
[[nodiscard]] std::optional<Proxy> StaticProxyFor(const std::string& list,
                                                  const std::string& scheme);

// A system bypass list: "<local>" for host names without a dot, and patterns with '*' (any
// run of characters), compared without case against the host, separated by ';' or blanks.
[[nodiscard]] bool SystemBypasses(const std::string& bypass, const Url& url);

// The proxy settings a run uses, and the ones it could not use (to be reported).
// As long as a connection may take: the automatic setting's answer is part of connecting.
inline constexpr int AutomaticProxyLookupMs = 30000;

struct ProxyChoice {
    std::optional<SystemProxySetting> System;
    std::optional<Proxy> ForHttp;
    std::optional<Proxy> ForHttps;
    std::string NoProxy;
    // The settings given but not usable, as written but for their user and password.
    std::vector<std::string> Unusable;

    // The proxy for url, or nullopt to go straight; an automatic setting is asked for at most
    // lookupMs, and taken as not given when it does not answer by then.
    [[nodiscard]] std::optional<Proxy> For(const Url& url,
                                           int lookupMs = AutomaticProxyLookupMs) const;
};

[[nodiscard]] ProxyChoice ChooseProxies(const ProxySettings& settings);

// A proxy setting (one URL, or a system list of entries separated by ';' or blanks) fit to be
// shown: every "user:password@" left out.
[[nodiscard]] std::string WithoutUserInfo(const std::string& setting);

// user:password as a Basic credential, percent-escapes decoded.
[[nodiscard]] std::string BasicAuthorization(const std::string& userInfo);
