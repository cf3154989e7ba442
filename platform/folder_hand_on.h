#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "encoding/percent.h"

// The text of a folder handed on to a copy of the program (see WorkingFolderToHandOn): both
// systems write and read it alike.
namespace FolderHandOn {

inline std::string Encode(std::string_view utf8Path, std::string_view identity) {
    const auto escaped = [](unsigned char byte) {
        return byte <= ' ' || byte >= 127 || byte == '%' || byte == '|';
    };
    return PercentEscaped(utf8Path, escaped) + "|" + std::string(identity);
}

struct Parts {
    std::string Utf8Path;
    std::string Identity;
};

// nullopt for text that Encode did not write.
inline std::optional<Parts> Decode(std::string_view text) {
    const std::size_t bar = text.find('|');
    if (bar == std::string_view::npos || bar == 0 || bar + 1 == text.size()) {
        return std::nullopt;
    }
    std::optional<std::string> path =
        PercentDecodedStrictly(text.substr(0, bar), [](unsigned char) { return false; });
    if (!path) {
        return std::nullopt;
    }
    return Parts{std::move(*path), std::string(text.substr(bar + 1))};
}

} // namespace FolderHandOn
