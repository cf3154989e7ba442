/*
 * Turns a PEM public key into its curve point by stripping the markers and line breaks, decoding
 * the base64 and comparing the result with a fixed header. No general DER parser is needed, since
 * the accepted encoding has one length and one beginning.
 */
#include "signing/publisher_key.h"

#include <algorithm>
#include <array>
#include <string>

#include "encoding/base64.h"

namespace {

constexpr std::string_view Begin = "-----BEGIN PUBLIC KEY-----";
constexpr std::string_view End = "-----END PUBLIC KEY-----";

// Every P-256 key's SubjectPublicKeyInfo starts so: the algorithm (id-ecPublicKey, prime256v1)
// and the header of the 65-byte bit string.
constexpr std::array<unsigned char, 26> Prefix = {
    0x30, 0x59, 0x30, 0x13, 0x06, 0x07, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x02, 0x01,
    0x06, 0x08, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x01, 0x07, 0x03, 0x42, 0x00};

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

} // namespace

std::optional<P256Point> ParsePublisherKey(std::string_view pem) {
    pem = Trimmed(pem);
    // The markers could share their dashes, as in "-----BEGIN PUBLIC KEY-----END PUBLIC KEY-----":
    // 45 characters that pass both tests although the markers need 50. The size test refuses it
    // before the subtraction below can wrap.
    if (!pem.starts_with(Begin) || !pem.ends_with(End) || pem.size() < Begin.size() + End.size()) {
        return std::nullopt;
    }
    const std::string_view body = pem.substr(Begin.size(), pem.size() - Begin.size() - End.size());
    std::string text;
    for (const char c : body) {
        // Only line breaks are dropped; a space or tab inside the body goes on to FromBase64.
        if (c == '\r' || c == '\n') {
            continue;
        }
        text += c;
    }
    const std::optional<std::string> der = FromBase64(text);
    // The size, 26 + 65 = 91 bytes, is tested first because the comparison and the index after it
    // rely on it. 0x04 marks an uncompressed point.
    if (!der || der->size() != Prefix.size() + 65 ||
        !std::equal(Prefix.begin(), Prefix.end(), der->begin(),
                    [](unsigned char a, char b) { return a == static_cast<unsigned char>(b); }) ||
        static_cast<unsigned char>((*der)[Prefix.size()]) != 0x04) {
        return std::nullopt;
    }
    P256Point point{};
    // The 0x04 is copied along with the two 32-byte coordinates.
    std::copy(der->begin() + Prefix.size(), der->end(), point.begin());
    return point;
}
