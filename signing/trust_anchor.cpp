/*
 * Settles which publisher key a run trusts, and lets sums through to Parse only after their
 * signature has verified with the key given.
 */
#include "signing/trust_anchor.h"

#include "signing/builtin_key.h"
#include "signing/der_signature.h"
#include "signing/publisher_key.h"

TrustAnchor TrustAnchorFrom(std::optional<std::string_view> builtIn,
                            const FileBesideProgram& file) {
    TrustAnchor anchor;
    if (!builtIn && !file.Exists) {
        return anchor;
    }
    // A built-in key that does not parse ends as Unreadable without a look at the file, and so
    // does an existing file without Content.
    const std::optional<P256Point> key =
        builtIn ? ParsePublisherKey(*builtIn)
                : (file.Content ? ParsePublisherKey(*file.Content) : std::nullopt);
    anchor.State = key ? TrustAnchor::Kind::Key : TrustAnchor::Kind::Unreadable;
    if (key) {
        anchor.Key = *key;
    }
    return anchor;
}

TrustAnchor LoadTrustAnchor() {
    if (BuiltInPublisherKey) {
        return TrustAnchorFrom(BuiltInPublisherKey, {});
    }
    return TrustAnchorFrom(std::nullopt, ReadFileBesideProgram(PublisherKeyFileName));
}

std::optional<Sha256Sums> VerifiedSums(const P256Point& key, std::string_view sums,
                                       std::string_view signature) {
    const std::optional<P256Signature> parsed = ParseDerSignature(signature);
    if (!parsed || !VerifyP256Sha256(key, sums, parsed->R, parsed->S)) {
        return std::nullopt;
    }
    return Sha256Sums::Parse(sums);
}

bool MatchesItsLine(const Sha256Sums& sums, std::string_view path, const Sha256Digest& digest) {
    const Sha256Digest* line = sums.Find(path);
    // A path without a line counts as a mismatch, so callers need not tell an unlisted file from a
    // changed one.
    return line != nullptr && *line == digest;
}
