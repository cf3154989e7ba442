#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>

// The whole text as a decimal number: digits only (no sign, no blank), not past 64 bits.
[[nodiscard]] inline std::optional<std::uint64_t> DecimalNumber(std::string_view text) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}
