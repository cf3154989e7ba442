#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>

// The name Corvane gives a file while it fills it: "corvane-", six letters or digits, ".part".
// The one definition for the names made, the sweep of a killed run's leftovers, and the entries
// refused for taking such a name (a run would delete them as its own).
inline constexpr std::string_view TemporaryNamePrefix = "corvane-";
inline constexpr std::string_view TemporaryNameSuffix = ".part";
inline constexpr std::string_view TemporaryNameLetters =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
inline constexpr std::size_t TemporaryNameRandomLetters = 6;

// True for exactly such a name (a name, not a path), in this case.
[[nodiscard]] constexpr bool IsTemporaryFileName(std::string_view name) {
    if (name.size() !=
            TemporaryNamePrefix.size() + TemporaryNameRandomLetters + TemporaryNameSuffix.size() ||
        !name.starts_with(TemporaryNamePrefix) || !name.ends_with(TemporaryNameSuffix)) {
        return false;
    }
    const std::string_view letters =
        name.substr(TemporaryNamePrefix.size(), TemporaryNameRandomLetters);
    return std::all_of(letters.begin(), letters.end(), [](char c) {
        return TemporaryNameLetters.find(c) != std::string_view::npos;
    });
}
