#pragma once

#include <optional>
#include <string_view>

#include "platform/crypto.h"
#include "platform/program_folder.h"
#include "signing/sha256_sums.h"

// The publisher's key a run trusts: built in at build time, else corvane.pub beside the
// program file. None: the run is unsigned, as without this feature. Unreadable: a key file is
// there but is no such key, and the run must end rather than fall back to unsigned.
struct TrustAnchor {
    enum class Kind { None, Key, Unreadable };
    Kind State = Kind::None;
    P256Point Key{};
};

inline constexpr const char* PublisherKeyFileName = "corvane.pub";

// From the built-in key when there is one (the file is then ignored), else from the file.
[[nodiscard]] TrustAnchor TrustAnchorFrom(std::optional<std::string_view> builtIn,
                                          const FileBesideProgram& file);

// This program's own trust anchor.
[[nodiscard]] TrustAnchor LoadTrustAnchor();

// The sums when signature (DER) verifies with key over their exact bytes and they parse;
// nullopt otherwise.
[[nodiscard]] std::optional<Sha256Sums> VerifiedSums(const P256Point& key, std::string_view sums,
                                                     std::string_view signature);

// True when data's digest is the one sums give for path.
[[nodiscard]] bool MatchesItsLine(const Sha256Sums& sums, std::string_view path,
                                  const Sha256Digest& digest);
