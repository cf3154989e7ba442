#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// A hex digit's value (either case); -1 for any other byte.
[[nodiscard]] constexpr int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Hex digits (either case, two per byte) back to their bytes; nullopt for an odd count or any
// other byte.
[[nodiscard]] inline std::optional<std::string> BytesOfHex(std::string_view hex) {
    if (hex.size() % 2 != 0) {
        return std::nullopt;
    }
    std::string bytes;
    bytes.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = HexDigitValue(hex[i]);
        const int low = HexDigitValue(hex[i + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        bytes += static_cast<char>(high * 16 + low);
    }
    return bytes;
}

// Bytes as lower-case hex digits, two per byte (as sha256sum writes a digest).
[[nodiscard]] inline std::string LowerHex(std::string_view bytes) {
    static constexpr char Digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        const auto byte = static_cast<std::uint8_t>(c);
        hex += Digits[byte >> 4];
        hex += Digits[byte & 15];
    }
    return hex;
}

// The same for any array of bytes (a digest).
template <typename Bytes> [[nodiscard]] std::string LowerHexOf(const Bytes& bytes) {
    return LowerHex(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}
