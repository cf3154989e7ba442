// The update-list split: outside quotes, no entry holds a separator byte, and only commas
// make empty ones; a bound refuses exactly the bodies of more entries.
#include "fuzz/check.h"
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "download/entry_path.h"
#include "sequence/update_list.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::optional<std::vector<std::string>> split = SplitUpdateList(input);
    FUZZ_CHECK(split.has_value()); // an input this short never holds a million entries
    const std::vector<std::string>& entries = *split;
    constexpr std::size_t SmallBound = 8;
    const std::optional<std::vector<std::string>> bounded = SplitUpdateList(input, SmallBound);
    FUZZ_CHECK(bounded ? *bounded == entries : entries.size() > SmallBound);
    std::size_t total = 0;
    for (const std::string& entry : entries) {
        total += entry.size();
    }
    FUZZ_CHECK(total <= input.size());
    const std::string read = input.substr(0, input.find('\0')); // the body ends at a NUL
    if (read.find('"') == std::string::npos) {
        std::size_t empty = 0;
        for (const std::string& entry : entries) {
            for (const char c : entry) {
                FUZZ_CHECK(c != ',' && static_cast<unsigned char>(c) > 32);
            }
            empty += entry.empty() ? 1 : 0;
        }
        // Each comma may make one; a comma that ends the text makes one more.
        FUZZ_CHECK(empty <=
                   static_cast<std::size_t>(std::count(read.begin(), read.end(), ',')) + 1);
    }
    (void)(entries.empty() || IsExecutableEntry(entries.front()));
    return 0;
}
