#pragma once

#include <optional>
#include <string>
#include <vector>

#include "download/file_outcome.h"
#include "download/run_failure.h"

// How a run ended, as the application and the vendor see it.
enum class RunResult {
    Updated,  // complete, and some file was written
    UpToDate, // complete, and nothing needed fetching
    NotYet,   // a staged rollout has not reached this install: nothing fetched
    Failed,   // stopped by a failure, the folder put back as it was
    Refused,  // not signed by the publisher, older than the release held, or expired
    Busy,     // another run was at work in the same folder: nothing done
    Stuck,    // a change could not be put back: the folder holds a half-done run
};

// What a run met and went on past, beside its result: one of Corvane's own files in the working
// directory found damaged (Class Damaged, Entry its name) and done without.
struct RunNote {
    FailureClass Class = FailureClass::None;
    std::string Entry;
};

// Everything corvane-outcome.json says of one run.
struct RunOutcome {
    RunResult Result = RunResult::Failed;
    RunFailure Failure;
    std::optional<std::string> ReleaseBefore; // the release time held before and after
    std::optional<std::string> ReleaseAfter;
    std::vector<FileOutcome> Files;
    std::vector<RunNote> Notes;
    std::string Started; // UTC, ISO 8601
    std::string Ended;
    std::string Url; // the list's URL as given (the file keeps it without user or password)
};

[[nodiscard]] const char* to_string(RunResult result);

// The exit status that tells the result: 0 for updated, up-to-date and not-yet, then 1 failed,
// 2 refused, 3 busy, 4 stuck.
[[nodiscard]] int ExitStatusOf(RunResult result);

// The URL as a record may keep it: as the client reads it (ParseUrl), any user and password
// taken out; nullopt for a text the client cannot read as a URL.
[[nodiscard]] std::optional<std::string> WithoutCredentials(const std::string& url);

// The outcome as JSON (UTF-8; a byte that is none becomes U+FFFD).
[[nodiscard]] std::string OutcomeJson(const RunOutcome& outcome, const std::string& version);

// Replaces corvane-outcome.json in the working directory whole (written beside, synced,
// renamed); false when it could not be.
bool WriteOutcomeFile(const RunOutcome& outcome, const std::string& version);
