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

// A small file of the release kept in memory: nullopt when the request fails or the body is
// longer than limit (failure then says why).
std::optional<std::string> FetchSmall(const ReleaseSource& source, const std::string& name,
                                      std::size_t limit, RunFailure& failure) {
    std::string body;
    StringSink sink(body, limit);
    const HttpResult reply = WithRetries(
        source.Retries, [&] { return source.Http.GetURL(source.BaseURL + "/" + name, sink); },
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
    return body;
}

RunFailure NotSigned(std::string name) {
    return {RunStep::Signature, std::move(name), FailureClass::Signature, {}};
}

std::optional<Sha256Sums> VerifiedRelease(const ReleaseSource& source, const P256Point& key,
                                          const std::string& listBody,
                                          const std::vector<std::string>& entries,
                                          CheckedRelease& checked) {
    // Bounded as the list is; more is no release of ours. A failed request ends the check at
    // once.
    const std::optional<std::string> sums =
        FetchSmall(source, "SHA256SUMS", MaxSumsBytes, checked.Failure);
    const std::optional<std::string> signature =
        sums ? FetchSmall(source, "SHA256SUMS.sig", 4096, checked.Failure) : std::nullopt;
    if (!signature) {
        return std::nullopt;
    }
    checked.Bytes = SignedBytes{*sums, *signature};
    checked.Failure = NotSigned("SHA256SUMS");
    std::optional<Sha256Sums> signedSums = VerifiedSums(key, *sums, *signature);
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
