// Proxy settings and the lists that bypass them, from the environment or the system: a
// setting is shown with no '@' left (so no user or password), and matching never crashes.
// The input is a setting, a no_proxy list, a system bypass list and a host, split at NULs.
#include "fuzz/check.h"
#include <cstdint>
#include <string>
#include <vector>

#include "http/proxy.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t end = input.find('\0'); parts.size() < 3 && end != std::string::npos;
         end = input.find('\0', start)) {
        parts.push_back(input.substr(start, end - start));
        start = end + 1;
    }
    parts.push_back(input.substr(std::min(start, input.size())));
    parts.resize(4);
    const std::string& setting = parts[0];

    FUZZ_CHECK(WithoutUserInfo(setting).find('@') == std::string::npos);
    if (const std::optional<Proxy> proxy = ParseProxy(setting)) {
        FUZZ_CHECK(!proxy->Host.empty());
    }
    (void)StaticProxyFor(setting, "http");
    (void)StaticProxyFor(setting, "https");
    if (const std::optional<Url> url = ParseUrl("http://" + parts[3] + "/")) {
        (void)BypassesProxy(parts[1], *url);
        (void)SystemBypasses(parts[2], *url);
        // An address is never bypassed by a list that does not name it or "*".
        if (url->Host == "127.0.0.1" && parts[1].find("127.0.0.1") == std::string::npos &&
            parts[1].find('*') == std::string::npos) {
            FUZZ_CHECK(!BypassesProxy(parts[1], *url));
        }
    }
    return 0;
}
