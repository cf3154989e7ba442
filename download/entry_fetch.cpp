/*
 * Brings one entry's body into an EntryFileSink. A signed run tries the ways that transfer less
 * before the plain download, and an unsigned run goes straight to that download. Fetch drives the
 * order: a way either fills the sink or, for the block map, hands over a new one, and a failed
 * decode empties it for the next. Decoded and downloaded bodies are compared with the entry's
 * signed SHA-256, and an accepted body leaves through Taken, which has the last word when the
 * entry is the publisher's key.
 */
#include "download/entry_fetch.h"

#include <algorithm>
#include <utility>

#include "download/compressed_body.h"
#include "download/installed_file.h"
#include "download/kept_partials.h"
#include "download/own_names.h"
#include "download/patched_entry.h"
#include "download/resumed_fetch.h"
#include "signing/publisher_key.h"

EntryFetch::EntryFetch(EntrySource source) : Source(std::move(source)) {}

FetchOutcome EntryFetch::Fetch(const EntryPath& entry, const std::optional<Sha256Digest>& installed,
                               std::unique_ptr<EntryFileSink>& body) {
    const std::string url = Source.BaseURL + "/" + entry.RequestTarget();
    const Sha256Digest* line =
        Source.Signed != nullptr ? Source.Signed->Find(entry.SignedName()) : nullptr;
    // The body lands on disk as it arrives; the installed file is only replaced later.
    body = std::make_unique<EntryFileSink>(entry, Source.Signed != nullptr);
    // No body longer than the file the publisher signed is taken.
    if (const std::optional<std::uint64_t> size = SignedSize(entry.SignedName())) {
        body->LimitTo(*size);
    }
    // A start an earlier run kept goes on where it ended: that costs less than patching.
    const bool keptStart = line != nullptr && TakeKeptPartial(*line, *body) > 0;
    // The ways that cost fewer bytes first; a way that does not work out goes on to the next.
    if (Source.Signed != nullptr && !keptStart) {
        // These ways are closed to a kept start because FetchDecoded restarts the sink when it
        // fails, which would throw the kept bytes away.
        if (FetchPatchFromInstalled(entry, installed, *body)) {
            return Taken(entry, *body, EntryWay::Patch);
        }
        Patched patched = Patch(entry, url);
        if (patched.Body) {
            // The block map builds its result in a sink of its own; taking it over destroys the
            // one made above.
            body = std::move(patched.Body);
            return Taken(entry, *body, EntryWay::BlockMap);
        }
        // Needed only when the list gives no size, since a signed size has already set the limit.
        if (patched.Length && !SignedSize(entry.SignedName())) {
            body->LimitTo(*patched.Length); // a longer body is not the one signed
        }
        if (FetchDecoded(entry, CompressedSuffix, {}, *body)) {
            return Taken(entry, *body, EntryWay::Compressed);
        }
    }
    const BodyFetch fetch{Source.Http, url, Source.Retries, Source.Signed != nullptr,
                          [&](int retry) { Source.OnRetry(entry.Shown(), retry); }};
    FetchedBody fetched = FetchBody(fetch, *body);
    bool matches = fetched.Reply.Ok() && !body->WriteFailed() && MatchesSignature(entry, *body);
    bool resumed = keptStart || fetched.Resumed;
    // If the server's file changed after 600 of 1000 bytes, the sink holds 600 old and 400 new
    // ones and matches neither version. A body that came in one piece and does not match is not
    // asked for again.
    if (!matches && fetched.Resumed && fetched.Reply.Ok() && !body->WriteFailed()) {
        // Joined from two versions of the file, maybe: once more, whole.
        fetched = FetchWholeBody(fetch, *body);
        matches = fetched.Reply.Ok() && !body->WriteFailed() && MatchesSignature(entry, *body);
        resumed = false;
    }
    if (!fetched.Reply.Ok() || body->WriteFailed()) {
        // What came of a signed body is kept for the next run to go on from.
        if (line != nullptr && IsPassingFailure(fetched.Reply)) {
            (void)KeepPartial(*line, *body);
        }
        return {fetched.Reply.Error == HttpError::ProxyRefused ? Fetched::ProxyRefused
                                                               : Fetched::Failed,
                fetched.Reply.Error, body->WriteCause()};
    }
    // Nothing is stopped or replaced for a body the publisher did not sign.
    if (!matches) {
        // A complete body with the wrong digest is not kept as a partial, or a later run would go
        // on from wrong bytes.
        return {Fetched::NotSigned, {}, {}};
    }
    return Taken(entry, *body, resumed ? EntryWay::Resumed : EntryWay::Whole);
}

FetchOutcome EntryFetch::Taken(const EntryPath& entry, const EntryFileSink& body,
                               EntryWay way) const {
    if (!KeepsTheKeyAKey(entry, body)) {
        return {Fetched::NotSigned, {}, {}};
    }
    return {Fetched::Ok, {}, {}, way};
}

bool EntryFetch::FetchPatchFromInstalled(const EntryPath& entry,
                                         const std::optional<Sha256Digest>& installed,
                                         EntryFileSink& body) {
    if (!installed) {
        return false;
    }
    // The patch's name carries the installed file's digest, so one is found only if the release
    // lists a patch made from exactly that content.
    const std::string suffix = PatchSuffix(*installed);
    if (Source.Signed->Find(entry.SignedName() + suffix) == nullptr) {
        return false;
    }
    // A patch is the cheapest way but where the release's own sizes say otherwise.
    const std::optional<std::uint64_t> patchSize = SignedSize(entry.SignedName() + suffix);
    const std::optional<std::uint64_t> otherWay = CostAfterMap(entry);
    // A patch of 400 bytes is skipped when NAME.zst has 380, and also when both have 400. If
    // either size is unknown, the patch is tried.
    if (patchSize && otherWay && *patchSize >= *otherWay) {
        return false;
    }
    // The file is read again after it was hashed. Should it have changed in between, the result
    // fails the signed digest and the next way is tried.
    std::optional<std::string> reference = InstalledContent(entry, MaxPatchReferenceBytes);
    return reference && FetchDecoded(entry, suffix, std::move(*reference), body);
}

bool EntryFetch::FetchDecoded(const EntryPath& entry, const std::string& suffix,
                              std::string reference, EntryFileSink& body) {
    if (Source.Signed->Find(entry.SignedName() + suffix) == nullptr) {
        return false;
    }
    // Two bounds apply: the signed size of the compressed stream and that of the file it decodes
    // to.
    CompressedBody decoded(
        body, std::move(reference),
        {SignedSize(entry.SignedName() + suffix), SignedSize(entry.SignedName())});
    const std::string url = Source.BaseURL + "/" + entry.RequestTarget(suffix);
    const HttpResult reply = WithRetries(
        Source.Retries, [&] { return Source.Http.GetURL(url, decoded); },
        [&](int retry, const HttpResult&) {
            Source.OnRetry(entry.Shown() + suffix, retry);
            // The retry requests the stream from its first byte, so the decoder and the partly
            // written body have to go back to the start with it.
            return decoded.StartOver();
        });
    // An Ok reply speaks only for the transfer; the decoder must also have finished, the disk must
    // have taken the bytes, and the digest must match.
    if (reply.Ok() && decoded.Complete() && !body.WriteFailed() && MatchesSignature(entry, body)) {
        return true;
    }
    (void)body.Restart(); // the next way starts from nothing
    return false;
}

std::optional<std::uint64_t> EntryFetch::CostAfterMap(const EntryPath& entry) const {
    const std::string name = entry.SignedName();
    const std::optional<std::uint64_t> whole = SignedSize(name);
    const std::optional<std::uint64_t> compressed =
        Source.Signed->Find(name + CompressedSuffix) != nullptr
            ? SignedSize(name + CompressedSuffix)
            : std::nullopt;
    // Sizes of 1000 whole and 400 compressed give 400. With only one known, that one is the
    // answer; with neither, there is none.
    if (whole && compressed) {
        return std::min(*whole, *compressed);
    }
    return compressed ? compressed : whole;
}

std::optional<std::uint64_t> EntryFetch::SignedSize(const std::string& path) const {
    return Source.Signed != nullptr ? Source.Signed->SizeOf(path) : std::nullopt;
}

Patched EntryFetch::Patch(const EntryPath& entry, const std::string& url) {
    const Sha256Digest* line = Source.Signed->Find(entry.SignedName());
    const Sha256Digest* controlLine = Source.Signed->Find(entry.SignedName() + ControlFileSuffix);
    // Without both lines the empty result has no Body and no Length, so Fetch moves on to the
    // compressed file.
    if (line == nullptr || controlLine == nullptr) {
        return {};
    }
    const std::string controlUrl = Source.BaseURL + "/" + entry.RequestTarget(ControlFileSuffix);
    const PatchSource source{
        Source.Http,
        url,
        controlUrl,
        *line,
        *controlLine,
        SignedSize(entry.SignedName()),
        SignedSize(entry.SignedName() + ControlFileSuffix),
        CostAfterMap(entry),
        Source.Retries,
        [&](const std::string& asked, int retry) {
            // The callback receives a URL, while the log shows names, so the control file is told
            // apart by comparing with controlUrl.
            Source.OnRetry(asked == controlUrl ? entry.Shown() + ControlFileSuffix : entry.Shown(),
                           retry);
        }};
    return PatchEntry(entry, source);
}

bool EntryFetch::MatchesSignature(const EntryPath& entry, EntryFileSink& body) const {
    if (Source.Signed == nullptr) {
        return true;
    }
    const std::optional<Sha256Digest> digest = body.Digest();
    const Sha256Digest* line = Source.Signed->Find(entry.SignedName());
    // A body that yields no digest and an entry without a line both count as a mismatch.
    return digest && line != nullptr && *line == *digest;
}

bool EntryFetch::KeepsTheKeyAKey(const EntryPath& entry, const EntryFileSink& body) const {
    if (Source.Signed == nullptr) {
        return true;
    }
    if (!IsThePublishersKey(entry)) {
        return true;
    }
    // A missing SmallBody is treated as no key, so the entry is refused rather than taken unread.
    return body.SmallBody() && ParsePublisherKey(*body.SmallBody()).has_value();
}
