#pragma once

#include <functional>
#include <optional>
#include <string>

#include "download/release_record.h"
#include "download/run_failure.h"
#include "http/http_client.h"
#include "http/retry.h"

// Where a release's files come from: the run's client, the list's folder and the list's name;
// a request that fails for a passing reason is asked again, and said so.
struct ReleaseSource {
    THttpClient& Http;
    const std::string& BaseURL;
    const std::string& ListName;
    RetryPlan Retries;
    std::function<void(const std::string& name, int retry)> OnRetry;
};

// A patch that makes a release's SHA256SUMS from the one of the release held here, named by
// the start of that one's SHA-256: "SHA256SUMS.from-HHHHHHHHHHHHHHHH.zst".
[[nodiscard]] std::string SumsPatchName(const std::string& heldSums);

// How SHA256SUMS was had. Anything but Plain may be stale where the plain file is not.
enum class SumsWay { Plain, Compressed, Patch, Kept };

// A release's SHA256SUMS and signature as had, and SHA256SUMS's validator with the name of the
// file it came as.
struct FetchedRelease {
    SignedBytes Bytes;
    SumsWay Way = SumsWay::Plain;
};

// The signature first (a few dozen bytes, new with every signing). The kept copy when it is the
// one held (the same signature), else SHA256SUMS: as a patch from the held one, compressed, or
// plain, in that order, each asked only if it changed where a validator was kept; plainOnly
// asks for the plain file alone. nullopt when a request fails (failure says why); a patch or a
// compressed file the server does not have, that does not decode, or whose transfer is cut on
// every try, goes on to the next.
[[nodiscard]] std::optional<FetchedRelease> FetchReleaseSums(const ReleaseSource& source,
                                                             const std::optional<SignedBytes>& kept,
                                                             bool plainOnly, RunFailure& failure);
