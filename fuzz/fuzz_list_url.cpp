// Splitting the list URL: the base, a '/' and the name give the URL back whenever it holds a
// '/' with something before it; the name never holds one.
#include "fuzz/check.h"
#include <cstdint>
#include <string>

#include "sequence/url_split.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const ListUrlParts parts = SplitListURL(input);
    FUZZ_CHECK(parts.ListName.find('/') == std::string::npos);
    if (!parts.BaseURL.empty()) {
        FUZZ_CHECK(parts.BaseURL + "/" + parts.ListName == input);
    }
    return 0;
}
