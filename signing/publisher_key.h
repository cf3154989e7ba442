#pragma once

#include <optional>
#include <string_view>

#include "platform/crypto.h"

// A publisher's public key as `openssl ec -pubout` writes it: PEM "PUBLIC KEY" around the
// SubjectPublicKeyInfo of an ECDSA P-256 key, its point uncompressed. nullopt for anything
// else (another curve or algorithm, a compressed point, bytes before or after).
[[nodiscard]] std::optional<P256Point> ParsePublisherKey(std::string_view pem);
