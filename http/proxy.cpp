/*
 * Decides which proxy, if any, a URL goes through. ReadProxySettings gathers the environment's and
 * the system's settings, ChooseProxies parses the environment's once and notes what is unusable,
 * and ProxyChoice::For then answers for each URL: automatic configuration, static system list,
 * environment. The system's bypass list guards only its static proxies, and no_proxy only the
 * environment's. Lists are split by hand in several places, and empty entries between separators
 * are harmless in each.
 */
#include "http/proxy.h"

#include <algorithm>
#include <charconv>

#include "encoding/ascii.h"
#include "encoding/base64.h"
#include "encoding/percent.h"
#include "platform/environment.h"

namespace {

// A variable that is set but empty counts as unset, so the fallback is then tried.
std::string FirstSet(const char* name, const char* fallback = nullptr) {
    std::string value = EnvironmentVariable(name);
    if (value.empty() && fallback != nullptr) {
        value = EnvironmentVariable(fallback);
    }
    return value;
}

// An IPv6 address (it holds a ':') or four dot-separated decimal numbers.
bool IsAddressLiteral(std::string_view host) {
    if (host.find(':') != std::string_view::npos) {
        return true;
    }
    int parts = 0;
    std::size_t start = 0;
    while (start <= host.size()) {
        const std::size_t end = std::min(host.find('.', start), host.size());
        const std::string_view part = host.substr(start, end - start);
        if (part.empty() || part.size() > 3 ||
            !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            return false;
        }
        ++parts;
        start = end + 1;
    }
    return parts == 4;
}

// One no_proxy entry against the URL's host and port.
bool EntryMatches(std::string_view entry, const std::string& host, std::uint16_t port) {
    std::string name = ToLowerAscii(TrimBlanks(entry));
    // Two separators in a row, as in "a, b", produce such an empty entry; it must match nothing.
    if (name.empty()) {
        return false;
    }
    if (name == "*") {
        return true;
    }
    // An optional ":port" after a name, an IPv4 address or an IPv6 address in brackets.
    std::size_t colon = std::string::npos;
    if (name.front() == '[') {
        const std::size_t close = name.find(']');
        if (close != std::string::npos && close + 1 < name.size() && name[close + 1] == ':') {
            colon = close + 1;
        }
    } else if (std::count(name.begin(), name.end(), ':') == 1) {
        colon = name.find(':');
    }
    if (colon != std::string::npos) {
        unsigned wanted = 0;
        const auto [end, error] =
            std::from_chars(name.data() + colon + 1, name.data() + name.size(), wanted);
        // The whole rest must be a number equal to the URL's port: "example.com:8080" does not
        // match port 80, and "example.com:" matches nothing.
        if (error != std::errc() || end != name.data() + name.size() || wanted != port) {
            return false;
        }
        name.erase(colon);
    }
    if (name.empty()) {
        return false;
    }
    if (name.size() > 2 && name.front() == '[' && name.back() == ']') {
        name = name.substr(1, name.size() - 2);
    }
    // An address names one machine: it is never a suffix, and no suffix matches it.
    if (IsAddressLiteral(name) || IsAddressLiteral(host)) {
        return host == name;
    }
    if (name.front() == '.') {
        name.erase(0, 1);
    }
    return host == name || (host.size() > name.size() && host.ends_with(name) &&
                            host[host.size() - name.size() - 1] == '.');
}

} // namespace

ProxySettings ReadProxySettings() {
    return {FirstSet("http_proxy"), FirstSet("https_proxy", "HTTPS_PROXY"),
            FirstSet("no_proxy", "NO_PROXY"), UserSystemProxy()};
}

// An entry for the scheme beats a bare one wherever it stands: "a:8080;https=b:3128" gives b for
// https and a for http. The first entry naming the scheme decides even if it cannot be parsed; of
// the bare ones, the first that parses is kept. The scheme must be passed in lower case.
std::optional<Proxy> StaticProxyFor(const std::string& list, const std::string& scheme) {
    std::optional<Proxy> forAll;
    std::size_t start = 0;
    while (start < list.size()) {
        const std::size_t end = std::min(list.find_first_of("; ", start), list.size());
        const std::string entry = list.substr(start, end - start);
        start = end + 1;
        const std::size_t equals = entry.find('=');
        if (entry.empty()) {
            continue;
        }
        if (equals == std::string::npos) {
            forAll = forAll ? forAll : ParseProxy(entry);
        } else if (ToLowerAscii(entry.substr(0, equals)) == scheme) {
            return ParseProxy(entry.substr(equals + 1));
        }
    }
    return forAll;
}

namespace {

// '*' matches any run of characters; everything else itself, without case. Linear in the
// lengths: a pattern of many stars cannot make it backtrack without end.
bool WildcardMatches(std::string_view pattern, std::string_view text) {
    std::size_t p = 0;
    std::size_t t = 0;
    std::size_t star = std::string_view::npos; // the last '*' seen, and where its run started
    std::size_t resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && LowerAscii(pattern[p]) == LowerAscii(text[t])) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            // On a mismatch the last star swallows one more character and the pattern restarts
            // behind it. For "*.ab" against "x.a.ab", the try at the first dot fails on the second
            // dot, and the star then grows to "x.a". Earlier stars need no retry, since their
            // shortest match leaves the most text for the rest.
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    // Stars left over when the text ends match nothing, so "host*" accepts "host".
    while (p < pattern.size() && pattern[p] == '*') {
        ++p;
    }
    return p == pattern.size();
}

} // namespace

bool SystemBypasses(const std::string& bypass, const Url& url) {
    std::size_t start = 0;
    while (start < bypass.size()) {
        const std::size_t end = std::min(bypass.find_first_of("; ", start), bypass.size());
        const std::string entry = bypass.substr(start, end - start);
        start = end + 1;
        if (entry.empty() || entry.size() > 255) {
            continue;
        }
        // "<local>" stands for any host name without a dot; other entries are patterns for the
        // whole host, with no port compared.
        if (ToLowerAscii(entry) == "<local>" ? url.Host.find('.') == std::string::npos
                                             : WildcardMatches(entry, url.Host)) {
            return true;
        }
    }
    return false;
}

// Takes "host", "host:port" or an http URL; any other scheme gives no proxy.
std::optional<Proxy> ParseProxy(const std::string& text) {
    const std::string withScheme = text.find("://") == std::string::npos ? "http://" + text : text;
    const std::optional<Url> url = ParseUrl(withScheme);
    if (!url || url->Scheme != "http" || url->Host.empty()) {
        return std::nullopt;
    }
    Proxy proxy;
    proxy.Host = url->Host;
    proxy.Port = url->PortText.empty() ? 1080 : url->Port;
    if (!url->UserInfo.empty()) {
        proxy.Authorization = BasicAuthorization(url->UserInfo);
    }
    return proxy;
}

bool BypassesProxy(const std::string& noProxy, const Url& url) {
    std::string host = ToLowerAscii(url.Host);
    // EntryMatches strips the brackets from its entry, so the host must lose them too for "[::1]"
    // and "::1" to compare equal.
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    std::size_t start = 0;
    while (start <= noProxy.size()) {
        const std::size_t end = std::min(noProxy.find_first_of(", ", start), noProxy.size());
        if (EntryMatches(std::string_view(noProxy).substr(start, end - start), host, url.Port)) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

// Each source that yields no usable proxy hands over to the next, but an explicit "direct" ends
// the search: an empty automatic list or a bypass match returns nothing without looking at the
// environment.
std::optional<Proxy> ProxyChoice::For(const Url& url, int lookupMs) const {
    // The user's system setting first: an automatic configuration asked for this URL, or the
    // static list with its bypass list.
    if (System && System->Automatic) {
        if (const std::optional<std::string> list =
                ResolveAutomaticProxy(*System, url.ToString(), lookupMs)) {
            if (list->empty()) {
                return std::nullopt; // the script says: straight to the server
            }
            if (std::optional<Proxy> proxy = StaticProxyFor(*list, url.Scheme)) {
                return proxy;
            }
        }
    }
    if (System && !System->StaticProxies.empty()) {
        if (SystemBypasses(System->Bypass, url)) {
            return std::nullopt;
        }
        if (std::optional<Proxy> proxy = StaticProxyFor(System->StaticProxies, url.Scheme)) {
            return proxy;
        }
    }
    const std::optional<Proxy>& proxy = url.Scheme == "https" ? ForHttps : ForHttp;
    if (!proxy || BypassesProxy(NoProxy, url)) {
        return std::nullopt;
    }
    return proxy;
}

namespace {

// One proxy URL or list entry without "user:password@": everything up to its last '@', so
// that no part of a password with a raw '/', '=' or '@' in it stays either. Only a scheme
// ("http://", or "http=" in a system list) before the first '@' is kept.
std::string EntryWithoutUserInfo(std::string_view entry) {
    const std::size_t first = entry.find('@');
    if (first == std::string_view::npos) {
        return std::string(entry);
    }
    std::size_t start = 0;
    const std::size_t equals = entry.find('=');
    if (const std::size_t scheme = entry.find("://"); scheme < first) {
        start = scheme + 3;
    } else if (equals < first && equals > 0 &&
               std::all_of(entry.begin(), entry.begin() + static_cast<long>(equals), [](char c) {
                   return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
               })) {
        start = equals + 1;
    }
    return std::string(entry.substr(0, start)) + std::string(entry.substr(entry.rfind('@') + 1));
}

} // namespace

std::string WithoutUserInfo(const std::string& setting) {
    std::string shown;
    std::size_t start = 0;
    while (start <= setting.size()) {
        const std::size_t end = std::min(setting.find_first_of("; ", start), setting.size());
        shown += EntryWithoutUserInfo(std::string_view(setting).substr(start, end - start));
        // Separators are copied as they were, so the shown list keeps its layout.
        if (end < setting.size()) {
            shown += setting[end];
        }
        start = end + 1;
    }
    return shown;
}

ProxyChoice ChooseProxies(const ProxySettings& settings) {
    ProxyChoice choice;
    choice.System = settings.System;
    choice.NoProxy = settings.NoProxy;
    // The list is unusable only when neither scheme gets a proxy from it; one that serves just
    // https is fine.
    if (const auto& system = settings.System; system && !system->StaticProxies.empty() &&
                                              !StaticProxyFor(system->StaticProxies, "http") &&
                                              !StaticProxyFor(system->StaticProxies, "https")) {
        choice.Unusable.push_back(WithoutUserInfo(system->StaticProxies));
    }
    // The pairs hold pointers so that the loop writes straight into choice. A setting that fails
    // to parse leaves its slot empty, which For treats as no proxy.
    for (const auto& [text, slot] : {std::pair{&settings.HttpProxy, &choice.ForHttp},
                                     std::pair{&settings.HttpsProxy, &choice.ForHttps}}) {
        if (text->empty()) {
            continue;
        }
        *slot = ParseProxy(*text);
        if (!*slot) {
            choice.Unusable.push_back(WithoutUserInfo(*text));
        }
    }
    return choice;
}

std::string BasicAuthorization(const std::string& userInfo) {
    // Decoding must come before Base64: a password with '@' is written "u:p%40q" in the URL, and
    // the proxy expects "u:p@q".
    return "Basic " + Base64(PercentDecoded(userInfo));
}
