#pragma once

#include <cstdint>
#include <string_view>

// Whether place / 2^64 falls below shareHundredths / 10000 (hundredths of a percent).
[[nodiscard]] bool PlaceFallsBelow(std::uint64_t place, int shareHundredths);

// The first 8 bytes of bytes read big-endian (zeros for those missing): a place.
[[nodiscard]] std::uint64_t PlaceOf(std::string_view bytes);

// Whether the install of installId is among the first shareHundredths (hundredths of a percent)
// of machines to take the release of releaseTime: its place is the first 8 bytes of
// SHA-256(installId, releaseTime) read big-endian over 2^64, so each release picks its own
// first machines and one machine gets the same answer every run.
[[nodiscard]] bool FallsInRollout(std::string_view installId, std::string_view releaseTime,
                                  int shareHundredths);
