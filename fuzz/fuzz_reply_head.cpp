// The reply head parser, fed in two pieces cut where the first byte says.
#include "fuzz/check.h"
#include <cstdint>
#include <string_view>

#include "http/reply_head.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::size_t cut = data[0] % (input.size() + 1);
    ReplyHeadParser parser;
    std::size_t used = parser.Feed(input.substr(0, cut));
    if (used == cut) {
        used += parser.Feed(input.substr(cut));
    }
    FUZZ_CHECK(used <= input.size());
    FUZZ_CHECK(used <= MaxHeadSize + 1);
    if (parser.CurrentState() == ReplyHeadParser::State::Done) {
        const ReplyHead& head = parser.Head();
        for (const auto& [name, value] : head.Headers) {
            // Lines end at LF, so no name or value can carry one.
            FUZZ_CHECK(name.find('\n') == std::string::npos &&
                       value.find('\n') == std::string::npos);
        }
        (void)head.ContentLength();
        (void)head.Coding();
        (void)head.WantsClose();
    }
    return 0;
}
