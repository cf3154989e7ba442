#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The most entries a list may have: more than a SHA256SUMS of 64 MiB can sign (each of its
// lines takes at least 68 bytes). An entry costs a string of its own, 32 bytes for one of a
// single byte: without a bound a 64 MiB list of such took a gigabyte.
inline constexpr std::size_t MaxListEntries = 1'000'000;

// Splits an update list body into its entries: ',' and bytes 1..32 separate, '"' quotes at the
// start of an entry (a doubled quote inside stands for one), the body ends at its first NUL.
// Every body gives a list; a ',' as the very last byte adds one empty entry. nullopt when the
// body holds more than maxEntries entries: the split stops at the first one past the bound.
[[nodiscard]] std::optional<std::vector<std::string>>
SplitUpdateList(std::string_view body, std::size_t maxEntries = MaxListEntries);
