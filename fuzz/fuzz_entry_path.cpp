// The entry-path rules: an entry that stays in the working directory is relative and has no
// ".." component, on either system's rules; trimming is idempotent.
#include "fuzz/check.h"
#include <cstdint>
#include <string>

#include "download/entry_path.h"

namespace {

// Cuts at both separators, so "a\..\b" is caught whatever the system, and compares whole
// components, so "a..b" does not count.
bool HasDotDotComponent(std::string_view name) {
    std::size_t start = 0;
    // Start may equal the size, which is the empty component after a trailing separator. The last
    // component sets end to the size, so start moves one past it and the loop ends.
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
    const EntryPath entry(input);
    const std::string& name = entry.Name();
    // The name was already trimmed once, so building an entry from it again must change nothing.
    FUZZ_CHECK(EntryPath(name).Name() == name);
    FUZZ_CHECK(entry.LeavesWorkingDirectory() == LeavesWorkingDirectory(name));
    if (!entry.LeavesWorkingDirectory() && !name.empty()) {
        FUZZ_CHECK(name.front() != '/' && name.front() != '\\');
        // A colon in second place would be a drive, as in "C:x", which is not relative on Windows.
        FUZZ_CHECK(name.size() < 2 || name[1] != ':');
        FUZZ_CHECK(!HasDotDotComponent(name));
    }
    (void)BreaksWindowsNameRules(name);
    if (const std::optional<std::string>& folder = entry.FirstLevelFolder()) {
        FUZZ_CHECK(folder->find('/') == std::string::npos);
        FUZZ_CHECK(name.starts_with(*folder + "/"));
    }
    FUZZ_CHECK(entry.OnDisk().find('\\') == std::string::npos);
    for (const std::string& folder : entry.FoldersOnPath()) {
        // Each folder must be a whole leading part of the path, hence the added '/': "ab" is no
        // folder of "abc/d".
        FUZZ_CHECK(entry.OnDisk().starts_with(folder + "/"));
    }
    FUZZ_CHECK(entry.ImageName().find_first_of("\\:") == std::string::npos);
    FUZZ_CHECK(entry.RequestTarget().find(' ') == std::string::npos);
    return 0;
}
