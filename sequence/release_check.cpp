#include "sequence/release_check.h"

#include <algorithm>
#include <chrono>
#include <memory>

#include "download/entry_path.h"
#include "download/install_id.h"
#include "download/release_record.h"
#include "signing/release_time.h"
#include "signing/rollout.h"
#include "signing/trust_anchor.h"

namespace {

// A small file of the release in memory, and the validator it came with.
struct SmallFile {
    std::string Body;
    std::string Tag;
    bool Kept = false; // the server said it had not changed: the kept copy
};

// The file name of the release: nullopt when the request fails or the body is longer than limit
// (failure then says why). With a kept copy and its validator it is asked for only if it
// changed; a 304 gives the kept copy, which is then checked as if it had been fetched.
std::optional<SmallFile> FetchSmall(const ReleaseSource& source, const std::string& name,
                                    std::size_t limit, RunFailure& failure,
                                    const std::string* kept = nullptr,
                                    const std::string& keptTag = {}) {
    std::string body;
    StringSink sink(body, limit);
    const std::string url = source.BaseURL + "/" + name;
    const bool conditional = kept != nullptr && !keptTag.empty();
    const HttpResult reply = WithRetries(
        source.Retries,
        [&] {
            return conditional ? source.Http.GetURLIfChanged(url, sink, keptTag)
                               : source.Http.GetURL(url, sink);
        },
        [&](int retry, const HttpResult&) {
            if (source.OnRetry) {
                source.OnRetry(name, retry);
            }
            body.clear();
            return true;
        });
    if (!reply.Ok()) {
        failure = RequestFailure(RunStep::Signature, name, reply.Error);
        return std::nullopt;
    }
    if (conditional && reply.Status == 304) {
        return SmallFile{*kept, keptTag, true};
    }
    return SmallFile{std::move(body), reply.Validator, false};
}

RunFailure NotSigned(std::string name) {
    return {RunStep::Signature, std::move(name), FailureClass::Signature, {}};
}

// The release's SHA256SUMS and signature, fetched, or (kept given) SHA256SUMS's kept copy where
// the server says it did not change; usedKept tells whether it was.
std::optional<Sha256Sums> VerifiedFetch(const ReleaseSource& source, const P256Point& key,
                                        const std::string& listBody,
                                        const std::vector<std::string>& entries,
                                        CheckedRelease& checked,
                                        const std::optional<SignedBytes>& kept, bool& usedKept) {
    // Bounded as the list is; more is no release of ours. A failed request ends the check at
    // once.
    const std::optional<SmallFile> sums =
        FetchSmall(source, "SHA256SUMS", MaxSumsBytes, checked.Failure,
                   kept ? &kept->Sums : nullptr, kept ? kept->SumsTag : std::string());
    // The signature is always fetched (a few dozen bytes): every signing makes a new one, so a
    // server that says SHA256SUMS did not change when it did is found out by it.
    const std::optional<SmallFile> signature =
        sums ? FetchSmall(source, "SHA256SUMS.sig", 4096, checked.Failure) : std::nullopt;
    if (!signature) {
        return std::nullopt;
    }
    usedKept = sums->Kept;
    checked.Bytes = SignedBytes{sums->Body, signature->Body, sums->Tag};
    checked.Failure = NotSigned("SHA256SUMS");
    std::optional<Sha256Sums> signedSums = VerifiedSums(key, sums->Body, signature->Body);
    const std::unique_ptr<Sha256> hash = Sha256::Start();
    if (!signedSums || !hash) {
        return std::nullopt;
    }
    hash->Add(listBody);
    // The list is named by the last segment of its URL, without a query.
    const std::string listName = source.ListName.substr(0, source.ListName.find_first_of("?#"));
    if (!MatchesItsLine(*signedSums, listName, hash->Finish())) {
        checked.Failure = NotSigned(listName);
        return std::nullopt;
    }
    for (const std::string& entry : entries) {
        if (signedSums->Find(EntryPath(entry, NameText::Utf8).SignedName()) == nullptr) {
            checked.Failure = NotSigned(EntryPath(entry, NameText::Utf8).Shown());
            return std::nullopt;
        }
    }
    checked.Failure = {};
    return signedSums;
}

std::optional<Sha256Sums> VerifiedRelease(const ReleaseSource& source, const P256Point& key,
                                          const std::string& listBody,
                                          const std::vector<std::string>& entries,
                                          CheckedRelease& checked) {
    // What the release held here kept is asked for only if it changed.
    bool usedKept = false;
    std::optional<Sha256Sums> sums =
        VerifiedFetch(source, key, listBody, entries, checked, ReadKeptRelease(), usedKept);
    if (!sums && usedKept && checked.Failure.Class == FailureClass::Signature) {
        // A server whose validators stayed while its files changed (a date kept by the upload):
        // asked again, whole.
        sums = VerifiedFetch(source, key, listBody, entries, checked, std::nullopt, usedKept);
    }
    return sums;
}

// The message to log, or nullopt when the release may be installed.
std::optional<MessageKey> RefusesTheRelease(const Sha256Sums& sums) {
    const std::string now = ReleaseTimeOf(std::chrono::system_clock::now());
    switch (JudgeRelease(sums.ReleaseTime(), sums.ExpiryTime(), ReadInstalledRelease(), now)) {
    case ReleaseVerdict::Older:
        return MessageKey::MsgOlderRelease;
    case ReleaseVerdict::Expired:
        return MessageKey::MsgExpired;
    case ReleaseVerdict::Accepted:
        break;
    }
    return std::nullopt;
}

// Whether this install takes the release now: always without a rollout line, when it holds no
// release or this very one, and otherwise when its place falls in the share.
bool TakesTheRollout(const Sha256Sums& sums) {
    const std::optional<int> share = sums.RolloutHundredths();
    const std::optional<std::string>& time = sums.ReleaseTime();
    const InstalledRelease held = ReadInstalledRelease();
    if (!share || !time || held.State != InstalledRelease::Kind::Time || held.Time == *time) {
        return true;
    }
    // Without an id no place can be had: only a release out to every machine is taken.
    const std::optional<std::string> installId = ReadOrMakeInstallId();
    return installId ? FallsInRollout(*installId, *time, *share) : *share >= 10000;
}

} // namespace

CheckedRelease CheckRelease(const ReleaseSource& source, const P256Point& key,
                            const std::string& listBody, const std::vector<std::string>& entries) {
    CheckedRelease checked;
    std::optional<Sha256Sums> sums = VerifiedRelease(source, key, listBody, entries, checked);
    if (!sums) {
        return checked;
    }
    if (const std::optional<MessageKey> refusal = RefusesTheRelease(*sums)) {
        checked.Refusal = *refusal;
        checked.Failure = {RunStep::Signature, {}, FailureClass::Older, {}};
        return checked;
    }
    checked.NotYet = !TakesTheRollout(*sums);
    checked.Signed = std::move(sums);
    // What the release held here put in place: only as checked again with the key.
    if (const std::optional<SignedBytes> kept = ReadKeptRelease()) {
        checked.Held = VerifiedSums(key, kept->Sums, kept->Signature);
    }
    return checked;
}

std::optional<Sha256Sums::ReportLine> HeldReportLine(const P256Point& key) {
    const std::optional<SignedBytes> kept = ReadKeptRelease();
    const std::optional<Sha256Sums> held =
        kept ? VerifiedSums(key, kept->Sums, kept->Signature) : std::nullopt;
    return held ? held->Report() : std::nullopt;
}
