#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "encoding/hex.h"

// The bytes of text for which escaped(byte) holds as %XX (upper-case hex digits), every other
// byte as it is.
template <typename Escaped>
[[nodiscard]] std::string PercentEscaped(std::string_view text, Escaped escaped) {
    static constexpr char Digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (escaped(byte)) {
            out += '%';
            out += Digits[byte >> 4];
            out += Digits[byte & 15];
        } else {
            out += c;
        }
    }
    return out;
}

// Text as PercentEscaped wrote it back to its bytes: every '%' starts %XX with upper-case hex
// digits, and no byte for which refused(byte) holds stands raw; nullopt for any other text.
template <typename Refused>
[[nodiscard]] std::optional<std::string> PercentDecodedStrictly(std::string_view text,
                                                                Refused refused) {
    const auto digit = [](char c) { return c >= 'a' && c <= 'f' ? -1 : HexDigitValue(c); };
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (refused(static_cast<unsigned char>(text[i]))) {
            return std::nullopt;
        }
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size() || digit(text[i + 1]) < 0 || digit(text[i + 2]) < 0) {
            return std::nullopt;
        }
        out += static_cast<char>(digit(text[i + 1]) * 16 + digit(text[i + 2]));
        i += 2;
    }
    return out;
}

// Text from outside (a URL's user name, a request's path) with every %XX (either case) decoded
// and any other '%' left as it is, as servers and browsers read it.
[[nodiscard]] inline std::string PercentDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && HexDigitValue(text[i + 1]) >= 0 &&
            HexDigitValue(text[i + 2]) >= 0) {
            out += static_cast<char>(HexDigitValue(text[i + 1]) * 16 + HexDigitValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}
