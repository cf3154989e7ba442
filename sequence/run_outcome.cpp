/*
 * Turns the outcome of a run into what other programs read: a word, an exit status and a JSON
 * record. OutcomeJson gathers the record from the helpers and takes the credentials out of the URL
 * on the way; WriteOutcomeFile hands the finished text over to replace the file.
 */
#include "sequence/run_outcome.h"

#include <nlohmann/json.hpp>

#include "download/own_names.h"
#include "platform/file_replace.h"

namespace {

using Json = nlohmann::json;

// A text field, or null for none.
Json TextOrNull(const std::string& text) {
    return text.empty() ? Json(nullptr) : Json(text);
}

// Starts as an explicit array, so a run without files gives [] and not null. A known size of 0
// stays 0; only an absent one becomes null.
Json FilesJson(const std::vector<FileOutcome>& files) {
    Json list = Json::array();
    for (const FileOutcome& file : files) {
        list.push_back({{"name", file.Name},
                        {"way", to_string(file.Way)},
                        {"size", file.Size ? Json(*file.Size) : Json(nullptr)},
                        {"bytes", file.Bytes}});
    }
    return list;
}

void AddFailure(Json& json, const RunFailure& failure) {
    const SystemCause& cause = failure.Cause;
    json["step"] = failure.Failed() ? Json(to_string(failure.Step)) : Json(nullptr);
    json["entry"] = TextOrNull(failure.Entry);
    json["error"] =
        failure.Class != FailureClass::None ? Json(to_string(failure.Class)) : Json(nullptr);
    json["code"] = cause.Known() ? Json(cause.Code) : Json(nullptr);
    json["detail"] = TextOrNull(cause.Text);
    // The same Code as above, given again only when its source is HTTP, so that a system error
    // number is not taken for a status.
    json["http_status"] = cause.Source == CauseSource::Http ? Json(cause.Code) : Json(nullptr);
}

} // namespace

const char* to_string(RunResult result) {
    switch (result) {
    case RunResult::Updated:
        return "updated";
    case RunResult::UpToDate:
        return "up-to-date";
    case RunResult::NotYet:
        return "not-yet";
    case RunResult::Failed:
        return "failed";
    case RunResult::Refused:
        return "refused";
    case RunResult::Busy:
        return "busy";
    case RunResult::Stuck:
        return "stuck";
    }
    // Reached only by a value outside the enum; ExitStatusOf answers 1 for it, so word and status
    // agree.
    return "failed";
}

int ExitStatusOf(RunResult result) {
    switch (result) {
    case RunResult::Updated:
    case RunResult::UpToDate:
    case RunResult::NotYet:
        return 0;
    case RunResult::Failed:
        return 1;
    case RunResult::Refused:
        return 2;
    case RunResult::Busy:
        return 3;
    case RunResult::Stuck:
        return 4;
    }
    return 1;
}

std::string WithoutCredentials(const std::string& url) {
    const std::size_t scheme = url.find("://");
    if (scheme == std::string::npos) {
        return url;
    }
    const std::size_t start = scheme + 3;
    const std::size_t end = std::min(url.find_first_of("/?#", start), url.size());
    const std::size_t at = url.rfind('@', end == 0 ? 0 : end - 1);
    if (at == std::string::npos || at < start) {
        return url;
    }
    return url.substr(0, start) + url.substr(at + 1);
}

std::string OutcomeJson(const RunOutcome& outcome, const std::string& version) {
    Json json;
    json["result"] = to_string(outcome.Result);
    AddFailure(json, outcome.Failure);
    json["release_before"] = outcome.ReleaseBefore ? Json(*outcome.ReleaseBefore) : Json(nullptr);
    json["release_after"] = outcome.ReleaseAfter ? Json(*outcome.ReleaseAfter) : Json(nullptr);
    json["files"] = FilesJson(outcome.Files);
    json["started"] = outcome.Started;
    json["ended"] = outcome.Ended;
    json["corvane"] = version;
    json["url"] = WithoutCredentials(outcome.Url);
    // With the default handler dump throws on text that is not valid UTF-8, and one odd file name
    // would cost the whole record.
    return json.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

bool WriteOutcomeFile(const RunOutcome& outcome, const std::string& version) {
    return ReplaceFileWhole(OutcomeFileName, OutcomeJson(outcome, version), TargetOwner::Program) >=
           0;
}
