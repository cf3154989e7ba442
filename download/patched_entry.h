#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "download/save_file.h"
#include "http/http_client.h"
#include "http/retry.h"
#include "platform/crypto.h"

// An entry's block map is published as the entry's name plus this.
inline constexpr const char* ControlFileSuffix = ".zsync";

// Where an entry and its block map (NAME.zsync) come from, and the lines they must match.
struct PatchSource {
    THttpClient& Http;
    std::string EntryUrl;
    std::string ControlUrl;
    Sha256Digest EntryLine;
    Sha256Digest ControlLine;
    // Their signed sizes, when SHA256SUMS gives them: a map of another length is unusable, and
    // no body runs longer.
    std::optional<std::uint64_t> EntrySize;
    std::optional<std::uint64_t> ControlSize;
    // What the next way (NAME.zst, or NAME) costs by its signed size: the map is asked for only
    // when it costs less, and its ranges are fetched only when they do.
    std::optional<std::uint64_t> OtherWayCosts;
    // Each request is asked again after a passing failure; onRetry(url, retry) is told first.
    const RetryPlan& Retries;
    std::function<void(const std::string& url, int retry)> OnRetry;
};

struct Patched {
    // The entry, already matching its line; nullptr when patching did not work out.
    std::unique_ptr<EntryFileSink> Body;
    // The entry's length as its checked block map states it, once one was fetched.
    std::optional<std::uint64_t> Length;
};

// Builds the entry from the file installed at its name: the blocks that file holds are copied,
// the others fetched from the entry's URL with Range requests. Nothing is fetched when there is
// no installed file or the map alone costs what the other way does; a block map that does not
// match its line or parse, ranges that would cost the other way's bytes or more, a server that
// does not serve ranges, or a result that does not match leaves Body empty.
[[nodiscard]] Patched PatchEntry(const EntryPath& entry, const PatchSource& source);
