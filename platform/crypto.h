#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// The system's own cryptography (OpenSSL's libcrypto on Linux, CNG on Windows): SHA-256, MD4
// and ECDSA P-256 verification, nothing written by hand.

using Sha256Digest = std::array<std::uint8_t, 32>;

// A SHA-256 over data handed in pieces.
class Sha256 {
public:
    // nullptr when the system offers none.
    [[nodiscard]] static std::unique_ptr<Sha256> Start();
    virtual ~Sha256() = default;
    virtual void Add(std::string_view data) = 0;
    // The digest of everything added; call once.
    [[nodiscard]] virtual Sha256Digest Finish() = 0;
};

using Md4Digest = std::array<std::uint8_t, 16>;

// MD4, the strong checksum of a block map's blocks; only ever a hint, since the file's own
// SHA-256 decides. One object hashes many blocks, one at a time.
class Md4 {
public:
    // nullptr when the system offers none.
    [[nodiscard]] static std::unique_ptr<Md4> Start();
    virtual ~Md4() = default;
    [[nodiscard]] virtual Md4Digest Of(std::string_view data) = 0;
};

// An uncompressed P-256 point: 0x04, then X and Y, 32 bytes each, big-endian.
using P256Point = std::array<std::uint8_t, 65>;
// r and s of an ECDSA signature, 32 bytes each, big-endian.
using P256Scalar = std::array<std::uint8_t, 32>;

// True when (r, s) is a valid ECDSA P-256 signature by key over SHA-256 of message. A point
// not on the curve, or any failure of the system's library, gives false.
[[nodiscard]] bool VerifyP256Sha256(const P256Point& key, std::string_view message,
                                    const P256Scalar& r, const P256Scalar& s);
