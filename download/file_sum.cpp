#include "download/file_sum.h"

#include <memory>
#include <string_view>

std::optional<FileSum> SumOf(InstalledFile& file) {
    const std::unique_ptr<Sha256> hash = Sha256::Start();
    std::string block(1 << 16, '\0');
    std::uint64_t offset = 0;
    while (hash) {
        const std::int64_t got = file.ReadAt(offset, block.data(), block.size());
        if (got < 0) {
            return std::nullopt;
        }
        if (got == 0) {
            return FileSum{offset, hash->Finish()};
        }
        hash->Add(std::string_view(block.data(), static_cast<std::size_t>(got)));
        offset += static_cast<std::uint64_t>(got);
    }
    return std::nullopt;
}

std::optional<FileSum> SumOfFile(const std::string& path) {
    const std::unique_ptr<InstalledFile> file = InstalledFile::Open(path);
    return file ? SumOf(*file) : std::nullopt;
}
