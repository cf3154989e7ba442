#pragma once

#include <string>
#include <string_view>

// Protocol texts compare and fold case in ASCII only: bytes above 127 stay as they are.
[[nodiscard]] constexpr char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

[[nodiscard]] constexpr char UpperAscii(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Equal when each byte is, letters A-Z compared without case (names on a file system without
// case, header names, tokens).
[[nodiscard]] constexpr bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i])) {
            return false;
        }
    }
    return true;
}

[[nodiscard]] inline std::string ToUpperAscii(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) {
        c = UpperAscii(c);
    }
    return upper;
}

[[nodiscard]] inline std::string ToLowerAscii(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        c = LowerAscii(c);
    }
    return lower;
}

// One line of a small file without its line break: LF as written, or CR LF as an editor may
// have saved it again.
[[nodiscard]] constexpr std::string_view WithoutLineBreak(std::string_view line) {
    for (const std::string_view end : {std::string_view("\r\n"), std::string_view("\n")}) {
        if (line.ends_with(end)) {
            line.remove_suffix(end.size());
            break;
        }
    }
    return line;
}

// Blanks and tabs removed from both ends.
[[nodiscard]] constexpr std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}
