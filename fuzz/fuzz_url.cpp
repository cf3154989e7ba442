// URL splitting and Location resolution: a URL that splits splits again into the same parts,
// and never with a control byte.
#include "fuzz/check.h"
#include <cstdint>
#include <string>

#include "http/url.h"

namespace {

void CheckRoundTrip(const Url& url) {
    const auto again = ParseUrl(url.ToString());
    FUZZ_CHECK(again);
    FUZZ_CHECK(again->Scheme == url.Scheme && again->Host == url.Host && again->Port == url.Port &&
               again->Target == url.Target);
    for (const char c : url.Target + url.Host) {
        FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    if (const auto url = ParseUrl(input)) {
        CheckRoundTrip(*url);
    }
    static const Url base = *ParseUrl("http://h:81/upd/sub/list.txt?x=1");
    const std::string resolved = ResolveLocation(base, input);
    if (const auto url = ParseUrl(resolved)) {
        CheckRoundTrip(*url);
        // The fragment never takes part in the path.
        FUZZ_CHECK(url->Target.find('#') == std::string::npos);
    }
    return 0;
}
