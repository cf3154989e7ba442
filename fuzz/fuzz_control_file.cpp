// A block map: one that parses declares exactly its own size, holds a record for each block,
// and searching an old file (the map's own bytes) with it gives an offset inside that file or
// none for each block.
#include "fuzz/check.h"
#include <cstdint>
#include <cstring>
#include <string>

#include "blockmap/block_search.h"
#include "blockmap/control_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::optional<ControlFile> map = ParseControlFile(input);
    const std::optional<std::size_t> declared = DeclaredControlFileBytes(input);
    if (!map) {
        return 0;
    }
    FUZZ_CHECK(declared == input.size());
    const auto record = static_cast<std::size_t>(map->WeakBytes + map->StrongBytes);
    FUZZ_CHECK(map->Checksums.size() == map->BlockCount() * record);
    // Searching costs a pass over the old file; big maps are only parsed.
    static const std::unique_ptr<Md4> md4 = Md4::Start();
    if (!md4 || map->BlockCount() > 4096) {
        return 0;
    }
    const ReadOldFile read = [&input](std::uint64_t offset, char* buffer,
                                      std::size_t count) -> std::int64_t {
        if (offset >= input.size()) {
            return 0;
        }
        const std::size_t got = std::min(count, input.size() - static_cast<std::size_t>(offset));
        std::memcpy(buffer, input.data() + offset, got);
        return static_cast<std::int64_t>(got);
    };
    const auto held = FindHeldBlocks(*map, read, *md4);
    FUZZ_CHECK(held && held->size() == map->BlockCount());
    for (const std::int64_t offset : *held) {
        FUZZ_CHECK(offset == NotHeld ||
                   (offset >= 0 && static_cast<std::uint64_t>(offset) < input.size()));
    }
    return 0;
}
