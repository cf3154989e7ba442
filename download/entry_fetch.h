#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "download/entry_path.h"
#include "download/file_outcome.h"
#include "download/patched_entry.h"
#include "download/save_file.h"
#include "http/http_client.h"
#include "http/retry.h"
#include "platform/crypto.h"
#include "signing/sha256_sums.h"

// How fetching an entry ended.
enum class Fetched { Ok, Failed, ProxyRefused, NotSigned };

struct [[nodiscard]] FetchOutcome {
    Fetched Kind = Fetched::Ok;
    HttpError Failure;      // Failed, ProxyRefused: why the request failed
    SystemCause WriteCause; // Failed because the body could not be kept: the system's reason
    EntryWay Way = EntryWay::Whole; // Ok: the way the body came
};

// Where entries come from.
struct EntrySource {
    THttpClient& Http;
    const std::string& BaseURL;
    const Sha256Sums* Signed; // nullptr: a run without a key
    const RetryPlan& Retries;
    // Told before each retry, with the name of what is asked again (for the log).
    std::function<void(const std::string& shownName, int retry)> OnRetry;
};

// Fetches one entry's body into a temporary file. A signed entry goes the cheapest way its
// release offers: a start kept by an earlier run, a patch against the installed file, its block
// map, NAME.zst, then NAME itself; a way that does not work out goes on to the next, each body
// bounded by its signed size and checked against the entry's line. Every request is asked again
// after a passing failure, and a cut body goes on where it was cut.
class EntryFetch {
public:
    explicit EntryFetch(EntrySource source);

    // installed: the SHA-256 of the file the entry would replace, when a signed run hashed it.
    [[nodiscard]] FetchOutcome Fetch(const EntryPath& entry,
                                     const std::optional<Sha256Digest>& installed,
                                     std::unique_ptr<EntryFileSink>& body);

private:
    // A patch against the installed file (NAME.from-HHHHHHHHHHHHHHHH.zst, named by the start of
    // its SHA-256), when the release lists one; false leaves body empty.
    bool FetchPatchFromInstalled(const EntryPath& entry,
                                 const std::optional<Sha256Digest>& installed, EntryFileSink& body);
    // The zstd stream NAME + suffix (listed, bounded by its signed size), decoded into body
    // against reference (empty: none) as it arrives; true only when it decodes whole to the
    // entry's line. false leaves body empty.
    bool FetchDecoded(const EntryPath& entry, const std::string& suffix, std::string reference,
                      EntryFileSink& body);
    // The entry built from the installed file by its block map.
    Patched Patch(const EntryPath& entry, const std::string& url);
    // What the entry costs by the ways after its block map (NAME.zst, NAME), by their signed
    // sizes; nullopt when they give none.
    [[nodiscard]] std::optional<std::uint64_t> CostAfterMap(const EntryPath& entry) const;
    // The size the release's SHA256SUMS gives path's file, if any.
    [[nodiscard]] std::optional<std::uint64_t> SignedSize(const std::string& path) const;
    // True when the run is unsigned, or the body matches the entry's line.
    bool MatchesSignature(const EntryPath& entry, EntryFileSink& body) const;
    // False when a signed entry would replace the publisher's key with what is no key: every
    // later run would end at the key.
    bool KeepsTheKeyAKey(const EntryPath& entry, const EntryFileSink& body) const;
    // A body that came whole by way, unless it would replace the key with no key.
    [[nodiscard]] FetchOutcome Taken(const EntryPath& entry, const EntryFileSink& body,
                                     EntryWay way) const;

    EntrySource Source;
};
