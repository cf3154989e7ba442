// SHA256SUMS: a text that parses has a line for every plain path it names, found under
// either separator, and a release or expiry time only in the form written.
#include "fuzz/check.h"
#include <algorithm>
#include <cstdint>
#include <string>

#include "signing/release_time.h"
#include "signing/sha256_sums.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::optional<Sha256Sums> sums = Sha256Sums::Parse(input);
    if (!sums) {
        return 0;
    }
    for (const auto* time : {&sums->ReleaseTime(), &sums->ExpiryTime()}) {
        FUZZ_CHECK(!*time || IsReleaseTime(**time));
    }
    std::string_view rest = input;
    while (!rest.empty()) {
        const std::size_t end = std::min(rest.find('\n'), rest.size());
        const std::string_view line = rest.substr(0, end);
        rest.remove_prefix(std::min(end + 1, rest.size()));
        if (line.front() == '\\' || line.front() == '#') {
            continue;
        }
        FUZZ_CHECK(line.size() > 66);
        std::string path(line.substr(66));
        std::replace(path.begin(), path.end(), '\\', '/');
        FUZZ_CHECK(sums->Find(path) != nullptr);
    }
    return 0;
}
