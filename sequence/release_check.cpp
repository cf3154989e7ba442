#include "sequence/release_check.h"

#include <algorithm>
#include <chrono>
#include <memory>

#include "download/entry_path.h"
#include "download/install_id.h"
#include "download/release_record.h"
#include "sequence/update_list.h"
#include "signing/release_time.h"
#include "signing/rollout.h"
#include "signing/trust_anchor.h"

namespace {

RunFailure NotSigned(std::string name) {
    return {RunStep::Signature, std::move(name), FailureClass::Signature, {}};
}

// The list's entries, split once: nullopt (checked.Failure set) for more than a list may have.
const std::vector<std::string>* EntriesOf(const std::string& listBody, const std::string& listName,
                                          CheckedRelease& checked, bool& split) {
    if (!split) {
        std::optional<std::vector<std::string>> entries = SplitUpdateList(listBody);
        if (!entries) {
            checked.Failure = {RunStep::List, listName, FailureClass::Memory, {}};
            checked.Refusal = MessageKey::MsgListFailed;
            return nullptr;
        }
        checked.Entries = std::move(*entries);
        split = true;
    }
    return &checked.Entries;
}

// The release's SHA256SUMS and signature as FetchReleaseSums has them (way tells how), checked
// against the key and the list, then the list's entries.
std::optional<Sha256Sums> VerifiedFetch(const ReleaseSource& source, const P256Point& key,
                                        const std::string& listBody, bool& split,
                                        CheckedRelease& checked,
                                        const std::optional<SignedBytes>& kept, bool plainOnly,
                                        SumsWay& way) {
    // A failed request ends the check at once.
    std::optional<FetchedRelease> fetched =
        FetchReleaseSums(source, kept, plainOnly, checked.Failure);
    if (!fetched) {
        return std::nullopt;
    }
    way = fetched->Way;
    checked.Bytes = std::move(fetched->Bytes);
    const SignedBytes& sums = checked.Bytes;
    checked.Failure = NotSigned("SHA256SUMS");
    std::optional<Sha256Sums> signedSums = VerifiedSums(key, sums.Sums, sums.Signature);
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
    // Not a byte of the list is split before its line checked out.
    const std::vector<std::string>* entries = EntriesOf(listBody, listName, checked, split);
    if (entries == nullptr) {
        return std::nullopt;
    }
    for (const std::string& entry : *entries) {
        if (signedSums->Find(EntryPath(entry, NameText::Utf8).SignedName()) == nullptr) {
            checked.Failure = NotSigned(EntryPath(entry, NameText::Utf8).Shown());
            return std::nullopt;
        }
    }
    checked.Failure = {};
    return signedSums;
}

std::optional<Sha256Sums> VerifiedRelease(const ReleaseSource& source, const P256Point& key,
                                          const std::string& listBody, CheckedRelease& checked) {
    // What the release held here kept is asked for only if it changed.
    SumsWay way = SumsWay::Plain;
    bool split = false;
    std::optional<Sha256Sums> sums =
        VerifiedFetch(source, key, listBody, split, checked, ReadKeptRelease(), false, way);
    if (!sums && way != SumsWay::Plain && checked.Failure.Class == FailureClass::Signature) {
        // A server whose validators stayed while its files changed (a date kept by the upload),
        // a kept copy changed on disk, or a SHA256SUMS.zst left from an earlier signing: the
        // plain file asked again, whole.
        sums = VerifiedFetch(source, key, listBody, split, checked, std::nullopt, true, way);
    }
    return sums;
}

// Two releases signed in the same second carry the same time: the one held is known by its
// bytes, kept with the record and checked with the key. Other bytes are refused as older; the
// same bytes install again (a repair). Where no such copy tells (a record of a version that kept
// none, a copy lost or damaged), the same time installs as it always did.
bool AnotherOfTheSameSecond(const Sha256Sums& sums, const std::string& bytes,
                            const HeldRecord& held) {
    return held.Installed.State == InstalledRelease::Kind::Time &&
           sums.ReleaseTime() == held.Installed.Time && held.Kept &&
           held.Kept->ReleaseTime() == held.Installed.Time && held.KeptSums != bytes;
}

// The message to log, or nullopt when the release may be installed.
std::optional<MessageKey> RefusesTheRelease(const Sha256Sums& sums, const std::string& bytes,
                                            const HeldRecord& held) {
    const std::string now = ReleaseTimeOf(std::chrono::system_clock::now());
    if (AnotherOfTheSameSecond(sums, bytes, held)) {
        return MessageKey::MsgOlderRelease;
    }
    switch (JudgeRelease(sums.ReleaseTime(), sums.ExpiryTime(), held.Installed, now)) {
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
bool TakesTheRollout(const Sha256Sums& sums, const InstalledRelease& held) {
    const std::optional<int> share = sums.RolloutHundredths();
    const std::optional<std::string>& time = sums.ReleaseTime();
    if (!share || !time || held.State != InstalledRelease::Kind::Time || held.Time == *time) {
        return true;
    }
    // Without an id no place can be had: only a release out to every machine is taken.
    const std::optional<std::string> installId = ReadOrMakeInstallId();
    return installId ? FallsInRollout(*installId, *time, *share) : *share >= 10000;
}

// Corvane's own records that the run goes on without, each said once. A damaged install id is
// made anew right away, as its line says.
std::vector<DamagedRecord> DamageFound(const HeldRecord& held) {
    std::vector<DamagedRecord> damaged;
    if (held.RecordDamaged) {
        damaged.push_back({MessageKey::MsgRecordDamaged, ReleaseFileName});
    }
    if (held.KeptDamaged) {
        damaged.push_back({MessageKey::MsgKeptSumsDamaged, ReleaseSumsName});
    }
    // Said only when a new one stands there: a folder at the name cannot be replaced, and a
    // line every run that it is made anew would not be true.
    if (InstallIdIsDamaged() && ReadOrMakeInstallId() && !InstallIdIsDamaged()) {
        damaged.push_back({MessageKey::MsgInstallIdDamaged, InstallIdFileName});
    }
    return damaged;
}

} // namespace

CheckedRelease CheckRelease(const ReleaseSource& source, const P256Point& key,
                            const std::string& listBody) {
    CheckedRelease checked;
    std::optional<Sha256Sums> sums = VerifiedRelease(source, key, listBody, checked);
    if (!sums) {
        return checked;
    }
    HeldRecord held = ReadHeldRecord(key);
    if (const std::optional<MessageKey> refusal =
            RefusesTheRelease(*sums, checked.Bytes.Sums, held)) {
        checked.Refusal = *refusal;
        checked.Failure = {RunStep::Signature,
                           {},
                           *refusal == MessageKey::MsgExpired ? FailureClass::Expired
                                                              : FailureClass::Older,
                           {}};
        return checked;
    }
    checked.Damaged = DamageFound(held);
    checked.NotYet = !TakesTheRollout(*sums, held.Installed);
    checked.Signed = std::move(sums);
    // What the release held here put in place: only as checked again with the key.
    checked.Held = std::move(held.Kept);
    return checked;
}

std::optional<Sha256Sums::ReportLine> HeldReportLine(const P256Point& key) {
    const std::optional<SignedBytes> kept = ReadKeptRelease();
    const std::optional<Sha256Sums> held =
        kept ? VerifiedSums(key, kept->Sums, kept->Signature) : std::nullopt;
    return held ? held->Report() : std::nullopt;
}
