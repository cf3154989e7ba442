// The current user's proxy settings through WinHTTP, loaded at run time from the system folder.
#include "platform/system_proxy.h"

#include <windows.h>

#include <winhttp.h>

#include "platform/bounded_wait.h"
#include "platform/windows/system_library.h"
#include "platform/windows/wide_text.h"

namespace {

// Takes a string WinHTTP allocated, and frees it.
std::string TakeText(LPWSTR text) {
    // WinHTTP leaves a setting that is not there as null, which becomes an empty string.
    if (text == nullptr) {
        return {};
    }
    std::string bytes = SystemFromWide(text);
    GlobalFree(text);
    return bytes;
}

} // namespace

// Gives nullopt both when the settings cannot be read and when they name no proxy, script or
// detection.
std::optional<SystemProxySetting> UserSystemProxy() {
    using GetConfig = BOOL(WINAPI*)(WINHTTP_CURRENT_USER_IE_PROXY_CONFIG*);
    const auto getConfig =
        SystemFunctionAs<GetConfig>(L"winhttp.dll", "WinHttpGetIEProxyConfigForCurrentUser");
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
    if (getConfig == nullptr || getConfig(&config) == FALSE) {
        return std::nullopt;
    }
    SystemProxySetting setting;
    // All three strings are taken before the early return below, so that none of them leaks.
    setting.AutoConfigUrl = TakeText(config.lpszAutoConfigUrl);
    setting.StaticProxies = TakeText(config.lpszProxy);
    setting.Bypass = TakeText(config.lpszProxyBypass);
    // A script address counts as automatic even with detection off. With neither of them and no
    // static proxy, a bypass list alone ends in nullopt.
    setting.Automatic = config.fAutoDetect != FALSE || !setting.AutoConfigUrl.empty();
    if (!setting.Automatic && setting.StaticProxies.empty()) {
        return std::nullopt;
    }
    return setting;
}

namespace {

// WinHTTP's answer, as long as it takes.
std::optional<std::string> AskWinHttp(const SystemProxySetting& setting, const std::string& url) {
    using Open = HINTERNET(WINAPI*)(LPCWSTR, DWORD, LPCWSTR, LPCWSTR, DWORD);
    using Close = BOOL(WINAPI*)(HINTERNET);
    using GetForUrl =
        BOOL(WINAPI*)(HINTERNET, LPCWSTR, WINHTTP_AUTOPROXY_OPTIONS*, WINHTTP_PROXY_INFO*);
    const auto open = SystemFunctionAs<Open>(L"winhttp.dll", "WinHttpOpen");
    const auto close = SystemFunctionAs<Close>(L"winhttp.dll", "WinHttpCloseHandle");
    const auto getForUrl = SystemFunctionAs<GetForUrl>(L"winhttp.dll", "WinHttpGetProxyForUrl");
    if (open == nullptr || close == nullptr || getForUrl == nullptr) {
        return std::nullopt;
    }
    const HINTERNET session = open(L"Corvane", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                   WINHTTP_NO_PROXY_BYPASS, 0);
    if (session == nullptr) {
        return std::nullopt;
    }
    const std::wstring configUrl = WideFromSystem(setting.AutoConfigUrl);
    WINHTTP_AUTOPROXY_OPTIONS options{};
    if (!setting.AutoConfigUrl.empty()) {
        options.dwFlags = WINHTTP_AUTOPROXY_CONFIG_URL;
        options.lpszAutoConfigUrl = configUrl.c_str();
    } else {
        options.dwFlags = WINHTTP_AUTOPROXY_AUTO_DETECT;
        options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
    }
    // The script's own download may need the user's logon at the proxy.
    options.fAutoLogonIfChallenged = TRUE;
    WINHTTP_PROXY_INFO info{};
    const bool resolved = getForUrl(session, WideFromSystem(url).c_str(), &options, &info) != FALSE;
    close(session);
    if (!resolved) {
        return std::nullopt;
    }
    const bool named = info.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY;
    std::string proxies = TakeText(info.lpszProxy);
    TakeText(info.lpszProxyBypass);
    return named ? proxies : std::string();
}

} // namespace

std::optional<std::string> ResolveAutomaticProxy(const SystemProxySetting& setting,
                                                 const std::string& url, int timeoutMs) {
    // A late answer is dropped by the thread it was left to; its session it closed itself.
    std::optional<std::optional<std::string>> answer = CallWithin<std::optional<std::string>>(
        timeoutMs, [setting, url] { return AskWinHttp(setting, url); },
        [](std::optional<std::string>&) {});
    return answer ? std::move(*answer) : std::nullopt;
}
