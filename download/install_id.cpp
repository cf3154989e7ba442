#include "download/install_id.h"

#include <string_view>

#include "encoding/hex.h"
#include "platform/file_replace.h"
#include "platform/random_bytes.h"
#include "platform/working_file.h"

namespace {

constexpr std::size_t IdBytes = 16;

std::optional<std::string> IdOfText(std::string_view text) {
    // As written, or as an editor may have saved it again.
    for (const std::string_view end : {"\r\n", "\n"}) {
        if (text.ends_with(end)) {
            text.remove_suffix(end.size());
            break;
        }
    }
    if (text.size() != 2 * IdBytes) {
        return std::nullopt;
    }
    std::string id;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = HexDigitValue(text[i]);
        const int low = HexDigitValue(text[i + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        id += static_cast<char>(high * 16 + low);
    }
    return id;
}

std::string TextOfId(const std::string& id) {
    static constexpr char Digits[] = "0123456789abcdef";
    std::string text;
    for (const char byte : id) {
        text += Digits[static_cast<unsigned char>(byte) >> 4];
        text += Digits[static_cast<unsigned char>(byte) & 15];
    }
    return text + "\n";
}

} // namespace

std::optional<std::string> ReadOrMakeInstallId() {
    const WorkingFile kept = ReadWorkingFile(InstallIdFileName, 64);
    if (kept.State == WorkingFile::Kind::Read) {
        if (std::optional<std::string> id = IdOfText(kept.Content)) {
            return id;
        }
    }
    std::optional<std::string> id = SystemRandomBytes(IdBytes);
    if (id) {
        (void)ReplaceFileWhole(InstallIdFileName, TextOfId(*id), TargetOwner::Program);
    }
    return id;
}
