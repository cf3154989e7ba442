#include "download/install_id.h"

#include <string_view>

#include "encoding/ascii.h"
#include "encoding/hex.h"
#include "platform/file_replace.h"
#include "platform/random_bytes.h"
#include "platform/working_file.h"

namespace {

constexpr std::size_t IdBytes = 16;
// Room to spare for 32 hex digits and a line break: a longer file is no id of ours.
constexpr std::size_t MostIdFileBytes = 64;

std::optional<std::string> IdOfText(std::string_view text) {
    // Valid hex of another length is no id: 30 digits give 15 bytes and are turned down.
    std::optional<std::string> id = BytesOfHex(WithoutLineBreak(text));
    return id && id->size() == IdBytes ? id : std::nullopt;
}

} // namespace

bool InstallIdIsDamaged() {
    const WorkingFile kept = ReadWorkingFile(InstallIdFileName, MostIdFileBytes);
    return kept.State != WorkingFile::Kind::Missing &&
           (kept.State != WorkingFile::Kind::Read || !IdOfText(kept.Content));
}

std::optional<std::string> ReadOrMakeInstallId() {
    const WorkingFile kept = ReadWorkingFile(InstallIdFileName, MostIdFileBytes);
    if (kept.State == WorkingFile::Kind::Read) {
        if (std::optional<std::string> id = IdOfText(kept.Content)) {
            return id;
        }
    }
    std::optional<std::string> id = SystemRandomBytes(IdBytes);
    if (id) {
        (void)ReplaceFileWhole(InstallIdFileName, LowerHex(*id) + "\n", TargetOwner::Program);
    }
    return id;
}
