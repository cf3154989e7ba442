// A ranged reply: the first line is its Content-Type, the second its Content-Range (either
// may be "-" for none), the rest its body. Pieces come back only for ranges asked, each exactly
// as long as its range; Content-Range is taken only in its exact form.
#include "fuzz/check.h"
#include <cstdint>
#include <string>

#include "http/byte_ranges.h"

namespace {

std::optional<std::string> Field(std::string_view& input) {
    const std::size_t end = std::min(input.find('\n'), input.size());
    const std::string_view line = input.substr(0, end);
    input.remove_prefix(std::min(end + 1, input.size()));
    return line == "-" ? std::nullopt : std::optional<std::string>(line);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::optional<std::string> type = Field(input);
    const std::optional<std::string> range = Field(input);
    if (range) {
        if (const std::optional<ContentRange> parsed = ParseContentRange(*range)) {
            FUZZ_CHECK(parsed->Span.First <= parsed->Span.Last);
            FUZZ_CHECK(parsed->Span.Last < parsed->Complete);
            FUZZ_CHECK(range->find_first_not_of("0123456789-/", 6) == std::string::npos);
        }
    }
    const std::vector<ByteRange> asked = {{0, 3}, {10, 19}, {100, 100}};
    if (const auto pieces = BytesOfRangeReply(asked, 1000, type, range, input)) {
        FUZZ_CHECK(pieces->size() == asked.size());
        for (std::size_t i = 0; i < asked.size(); ++i) {
            FUZZ_CHECK((*pieces)[i].size() == asked[i].Size());
            FUZZ_CHECK(input.find((*pieces)[i]) != std::string_view::npos);
        }
    }
    return 0;
}
