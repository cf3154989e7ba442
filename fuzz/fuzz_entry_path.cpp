// The entry-path rules: an entry that stays in the working directory is relative and has no
// ".." component, on either system's rules; trimming is idempotent.
#include "fuzz/check.h"
#include <cstdint>
#include <string>

#include "download/entry_path.h"

namespace {

bool HasDotDotComponent(std::string_view name) {
    std::size_t start = 0;
    while (start <= name.size()) {
        const std::size_t end = std::min(name.find_first_of("/\\", start), name.size());
        if (name.substr(start, end - start) == "..") {
            return true;
        }
        start = end + 1;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string entry = TrimEntry(input);
    FUZZ_CHECK(TrimEntry(entry) == entry);
    if (!LeavesWorkingDirectory(entry) && !entry.empty()) {
        FUZZ_CHECK(entry.front() != '/' && entry.front() != '\\');
        FUZZ_CHECK(entry.size() < 2 || entry[1] != ':');
        FUZZ_CHECK(!HasDotDotComponent(entry));
    }
    (void)BreaksWindowsNameRules(entry);
    if (const std::optional<std::string> folder = FirstLevelFolder(entry)) {
        FUZZ_CHECK(folder->find('/') == std::string::npos);
        FUZZ_CHECK(entry.starts_with(*folder + "/"));
    }
    const std::string first = FirstComponent(entry);
    FUZZ_CHECK(first.find_first_of("/\\") == std::string::npos);
    FUZZ_CHECK(ImageFileNamePart(entry).find_first_of("\\:") == std::string::npos);
    return 0;
}
