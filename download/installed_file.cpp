#include "download/installed_file.h"

#include <algorithm>
#include <memory>

#include "download/entry_path.h"
#include "platform/working_file.h"

bool IsUpToDate(const std::string& entryName, const Sha256Digest& digest) {
    if (entryName.empty() || LeavesWorkingDirectory(entryName)) {
        return false;
    }
    std::string path = entryName;
    std::replace(path.begin(), path.end(), '\\', '/');
    const std::unique_ptr<Sha256> hash = Sha256::Start();
    return hash && ReadInstalledFile(path, [&hash](std::string_view block) { hash->Add(block); }) &&
           hash->Finish() == digest;
}
