#pragma once

#include <optional>
#include <string>
#include <vector>

#include <functional>

#include "download/release_record.h"
#include "download/run_failure.h"
#include "platform/crypto.h"
#include "sequence/sums_fetch.h"
#include "signing/sha256_sums.h"
#include "text/message_catalogue.h"

// One of Corvane's own files that the check found damaged and went on without: the line the
// run logs, and the name its outcome notes.
struct DamagedRecord {
    MessageKey Message;
    std::string Name;
};

// The release's signed sums once they checked out, or the message that ends the run.
struct CheckedRelease {
    std::optional<Sha256Sums> Signed;
    SignedBytes Bytes; // its SHA256SUMS and signature, kept with the release record
    // The release installed here before, as its kept copy says (checked with the key).
    std::optional<Sha256Sums> Held;
    MessageKey Refusal = MessageKey::MsgListNotSigned; // when Signed is empty
    RunFailure Failure;                                // and what stopped it
    // A staged rollout that has not reached this install: the release is not taken.
    bool NotYet = false;
    // Of a release taken: the records that were damaged (the release record, its kept copy,
    // the install id).
    std::vector<DamagedRecord> Damaged;
    // The list's entries, split once its own line checked out.
    std::vector<std::string> Entries;
};

// With a publisher's key: the release's SHA256SUMS and its signature, checked against the key
// and the list's bytes; only then is the list split (one of more than MaxListEntries fails as
// too large for memory), and every entry must have a line. A signed release older than the one
// installed here, or expired, is refused like one that is not signed. A release rolled out to a
// share of machines holding an older one is taken only where this install's place falls in it
// (NotYet otherwise).
[[nodiscard]] CheckedRelease CheckRelease(const ReleaseSource& source, const P256Point& key,
                                          const std::string& listBody);

// The report line of the release held here, as its kept copy says (checked with the key): a
// run that fails before its own release is checked still reports where that release asked.
[[nodiscard]] std::optional<Sha256Sums::ReportLine> HeldReportLine(const P256Point& key);
