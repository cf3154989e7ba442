#pragma once

#include <optional>
#include <string>
#include <string_view>

// The text of a folder handed on to a copy of the program (see WorkingFolderToHandOn): both
// systems write and read it alike.
namespace FolderHandOn {

inline std::string Encode(std::string_view utf8Path, std::string_view identity) {
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string text;
    for (const char c : utf8Path) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte > ' ' && byte < 127 && c != '%' && c != '|') {
            text += c;
        } else {
            text += '%';
            text += Hex[byte >> 4];
            text += Hex[byte & 15];
        }
    }
    return text + "|" + std::string(identity);
}

struct Parts {
    std::string Utf8Path;
    std::string Identity;
};

// nullopt for text that Encode did not write.
inline std::optional<Parts> Decode(std::string_view text) {
    const auto hexValue = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    };
    const std::size_t bar = text.find('|');
    if (bar == std::string_view::npos || bar == 0 || bar + 1 == text.size()) {
        return std::nullopt;
    }
    Parts parts;
    parts.Identity = std::string(text.substr(bar + 1));
    for (std::size_t i = 0; i < bar; ++i) {
        if (text[i] != '%') {
            parts.Utf8Path += text[i];
            continue;
        }
        if (i + 2 >= bar || hexValue(text[i + 1]) < 0 || hexValue(text[i + 2]) < 0) {
            return std::nullopt;
        }
        parts.Utf8Path += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
        i += 2;
    }
    return parts;
}

} // namespace FolderHandOn
