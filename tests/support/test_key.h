#pragma once

#include <optional>

#include "platform/program_folder.h"
#include "signing/trust_anchor.h"
#include "tests/support/signed_release.h"

// The trust anchor of a program with the test publisher's key beside it (or with no key file).
inline TrustAnchor TestKeyAnchor(bool keyThere = true) {
    FileBesideProgram file;
    file.Exists = keyThere;
    file.Content = SignedRelease::PublisherKey;
    return TrustAnchorFrom(std::nullopt, file);
}
