#pragma once

#include <optional>
#include <string_view>

#include "platform/crypto.h"

struct P256Signature {
    P256Scalar R{};
    P256Scalar S{};
};

// The DER signature `openssl dgst -sign` writes with a P-256 key: a SEQUENCE of two INTEGERs
// r and s, each in minimal form and within 1..n-1 (n the order of the curve), with nothing
// after it. nullopt for anything else.
[[nodiscard]] std::optional<P256Signature> ParseDerSignature(std::string_view der);
