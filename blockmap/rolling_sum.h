#pragma once

#include <cstddef>
#include <cstdint>

// The rsync rolling sum of a block: A the sum of its bytes, B the sum of (size - i) * byte i,
// each mod 2^16. Moving the block one byte on costs two additions.
struct RollingSum {
    std::uint16_t A = 0;
    std::uint16_t B = 0;

    [[nodiscard]] static RollingSum Of(const std::uint8_t* bytes, std::size_t size) {
        RollingSum sum;
        for (std::size_t i = 0; i < size; ++i) {
            sum.A = static_cast<std::uint16_t>(sum.A + bytes[i]);
            sum.B = static_cast<std::uint16_t>(sum.B + sum.A);
        }
        return sum;
    }
    // The block one byte on: out leaves at the front, in joins at the back.
    void Roll(std::uint8_t out, std::uint8_t in, std::uint32_t blockSize) {
        A = static_cast<std::uint16_t>(A - out + in);
        B = static_cast<std::uint16_t>(B - blockSize * out + A);
    }
    // A then B, big-endian, as a block map stores them; it keeps the last bytes only.
    [[nodiscard]] std::uint32_t Value() const { return std::uint32_t{A} << 16 | B; }
};
