#include "download/installed_file.h"

#include <memory>

#include "download/entry_path.h"
#include "platform/working_file.h"

namespace {

bool HashesTo(InstalledFile& file, const Sha256Digest& digest) {
    const std::unique_ptr<Sha256> hash = Sha256::Start();
    std::string block(1 << 16, '\0');
    std::uint64_t offset = 0;
    while (hash) {
        const std::int64_t got = file.ReadAt(offset, block.data(), block.size());
        if (got < 0) {
            return false;
        }
        if (got == 0) {
            return hash->Finish() == digest;
        }
        hash->Add(std::string_view(block.data(), static_cast<std::size_t>(got)));
        offset += static_cast<std::uint64_t>(got);
    }
    return false;
}

} // namespace

bool IsUpToDate(const EntryPath& entry, const Sha256Digest& digest) {
    if (entry.Name().empty() || entry.LeavesWorkingDirectory()) {
        return false;
    }
    const std::unique_ptr<InstalledFile> file = InstalledFile::Open(entry.OnDisk());
    return file && HashesTo(*file, digest);
}
