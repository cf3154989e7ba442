#pragma once

#include <optional>
#include <string>

// The user's system proxy setting, as the system reports it for the current user (Windows:
// WinHTTP's view of the user's settings). Linux has none beyond the environment.
struct SystemProxySetting {
    std::string StaticProxies; // "host:port", or "http=host:port;https=host:port"
    std::string Bypass;        // "<local>;*.corp.example;10.*"
    bool Automatic = false;    // a PAC address or automatic detection
    std::string AutoConfigUrl; // the PAC address, when one is set
};

// nullopt when the user has none set.
[[nodiscard]] std::optional<SystemProxySetting> UserSystemProxy();

// For an automatic setting: the proxies the configuration script gives for url ("host:port",
// several separated by ';'), empty for a direct connection, nullopt when it cannot be resolved
// within timeoutMs (the script's download and the detection take no limit of their own).
[[nodiscard]] std::optional<std::string>
ResolveAutomaticProxy(const SystemProxySetting& setting, const std::string& url, int timeoutMs);
