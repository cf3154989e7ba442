// A signed run's check of the release: the signature over SHA256SUMS, the list's and every
// entry's line, and which release may install over the one recorded here.
#include "sequence/update_run.h"

#include <algorithm>

#include "download/entry_path.h"
#include "download/release_record.h"
#include "signing/release_time.h"

std::optional<std::string> TUpdateRun::FetchSmall(const std::string& name, std::size_t limit) {
    std::string body;
    StringSink sink(body, limit);
    const HttpResult reply = Http->GetURL(BaseURL + "/" + name, sink);
    if (!reply.Ok()) {
        return std::nullopt;
    }
    return body;
}

bool TUpdateRun::CheckReleaseSignature(const std::string& listBody,
                                       const std::vector<std::string>& entries) {
    // Small by nature; more is no release of ours. A failed request ends the check at once.
    const std::optional<std::string> sums = FetchSmall("SHA256SUMS", 1024 * 1024);
    const std::optional<std::string> signature =
        sums ? FetchSmall("SHA256SUMS.sig", 4096) : std::nullopt;
    if (!signature) {
        return false;
    }
    Signed = VerifiedSums(Anchor.Key, *sums, *signature);
    const std::unique_ptr<Sha256> hash = Sha256::Start();
    if (!Signed || !hash) {
        return false;
    }
    hash->Add(listBody);
    // The list is named by the last segment of its URL, without a query.
    const std::string listName = ListName.substr(0, ListName.find_first_of("?#"));
    if (!MatchesItsLine(*Signed, listName, hash->Finish())) {
        return false;
    }
    return std::all_of(entries.begin(), entries.end(), [this](const std::string& entry) {
        return Signed->Find(EntryPath(entry).OnDisk()) != nullptr;
    });
}

std::optional<MessageKey> TUpdateRun::RefusesTheRelease() const {
    const std::string now = ReleaseTimeOf(std::chrono::system_clock::now());
    switch (
        JudgeRelease(Signed->ReleaseTime(), Signed->ExpiryTime(), ReadInstalledRelease(), now)) {
    case ReleaseVerdict::Older:
        return MessageKey::MsgOlderRelease;
    case ReleaseVerdict::Expired:
        return MessageKey::MsgExpired;
    case ReleaseVerdict::Accepted:
        break;
    }
    return std::nullopt;
}
