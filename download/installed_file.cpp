/*
 * Reads an entry's installed file block by block, to hash it or to hold it in memory. Both go
 * through OpenInstalled, which turns down an empty or unwritable name before opening anything, and
 * both read on until a read gives 0 bytes.
 */
#include "download/installed_file.h"

#include <memory>

#include "download/entry_path.h"
#include "platform/working_file.h"

namespace {

std::optional<Sha256Digest> HashOf(InstalledFile& file) {
    const std::unique_ptr<Sha256> hash = Sha256::Start();
    std::string block(1 << 16, '\0');
    std::uint64_t offset = 0;
    while (hash) {
        const std::int64_t got = file.ReadAt(offset, block.data(), block.size());
        // A read failing midway gives no digest, rather than the digest of the part read.
        if (got < 0) {
            return std::nullopt;
        }
        if (got == 0) {
            return hash->Finish();
        }
        hash->Add(std::string_view(block.data(), static_cast<std::size_t>(got)));
        offset += static_cast<std::uint64_t>(got);
    }
    return std::nullopt;
}

std::unique_ptr<InstalledFile> OpenInstalled(const EntryPath& entry) {
    if (entry.Name().empty() || entry.LeavesWorkingDirectory()) {
        return nullptr;
    }
    return InstalledFile::Open(entry.OnDisk());
}

} // namespace

std::optional<Sha256Digest> InstalledDigest(const EntryPath& entry) {
    const std::unique_ptr<InstalledFile> file = OpenInstalled(entry);
    return file ? HashOf(*file) : std::nullopt;
}

bool IsUpToDate(const EntryPath& entry, const Sha256Digest& digest) {
    // An empty optional never equals a digest, so a missing or unreadable file counts as not up to
    // date.
    return InstalledDigest(entry) == digest;
}

std::optional<std::string> InstalledContent(const EntryPath& entry, std::uint64_t most) {
    const std::unique_ptr<InstalledFile> file = OpenInstalled(entry);
    if (!file) {
        return std::nullopt;
    }
    std::string content;
    std::string block(1 << 20, '\0');
    while (true) {
        const std::int64_t got = file->ReadAt(content.size(), block.data(), block.size());
        // Tested before appending, so content never grows past most; a file of exactly most bytes
        // still passes.
        if (got < 0 || content.size() + static_cast<std::uint64_t>(got) > most) {
            return std::nullopt;
        }
        if (got == 0) {
            return content;
        }
        content.append(block.data(), static_cast<std::size_t>(got));
    }
}
