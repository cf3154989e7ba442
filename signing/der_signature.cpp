#include "signing/der_signature.h"

#include <algorithm>

namespace {

// The order n of P-256.
constexpr P256Scalar Order = {0xff, 0xff, 0xff, 0xff, 0x00, 0x00, 0x00, 0x00, 0xff, 0xff, 0xff,
                              0xff, 0xff, 0xff, 0xff, 0xff, 0xbc, 0xe6, 0xfa, 0xad, 0xa7, 0x17,
                              0x9e, 0x84, 0xf3, 0xb9, 0xca, 0xc2, 0xfc, 0x63, 0x25, 0x51};

unsigned char Byte(std::string_view text, std::size_t at) {
    return static_cast<unsigned char>(text[at]);
}

// One INTEGER at the front of der, in minimal form and within 1..n-1; der moves past it.
std::optional<P256Scalar> TakeInteger(std::string_view& der) {
    if (der.size() < 2 || Byte(der, 0) != 0x02) {
        return std::nullopt;
    }
    const std::size_t length = Byte(der, 1);
    if (length < 1 || length > 33 || der.size() < 2 + length) {
        return std::nullopt;
    }
    std::string_view value = der.substr(2, length);
    der.remove_prefix(2 + length);
    if ((Byte(value, 0) & 0x80) != 0) {
        return std::nullopt; // negative
    }
    if (Byte(value, 0) == 0) {
        // A leading zero only where the next byte would otherwise read as negative.
        if (value.size() == 1 || (Byte(value, 1) & 0x80) == 0) {
            return std::nullopt;
        }
        value.remove_prefix(1);
    }
    if (value.size() > 32) {
        return std::nullopt;
    }
    P256Scalar number{};
    std::transform(value.begin(), value.end(), number.end() - static_cast<long>(value.size()),
                   [](char c) { return static_cast<unsigned char>(c); });
    const bool zero = std::all_of(number.begin(), number.end(), [](auto b) { return b == 0; });
    if (zero ||
        !std::lexicographical_compare(number.begin(), number.end(), Order.begin(), Order.end())) {
        return std::nullopt;
    }
    return number;
}

} // namespace

std::optional<P256Signature> ParseDerSignature(std::string_view der) {
    // Short-form lengths only: the longest such signature is 72 bytes.
    if (der.size() < 2 || Byte(der, 0) != 0x30 || Byte(der, 1) >= 0x80 ||
        der.size() != 2 + static_cast<std::size_t>(Byte(der, 1))) {
        return std::nullopt;
    }
    std::string_view content = der.substr(2);
    const std::optional<P256Scalar> r = TakeInteger(content);
    const std::optional<P256Scalar> s = r ? TakeInteger(content) : std::nullopt;
    if (!r || !s || !content.empty()) {
        return std::nullopt;
    }
    return P256Signature{*r, *s};
}
