#include "sequence/run_outcome.h"

#include <nlohmann/json.hpp>

#include "download/own_names.h"
#include "http/url.h"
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

Json NotesJson(const std::vector<RunNote>& notes) {
    Json list = Json::array();
    for (const RunNote& note : notes) {
        list.push_back({{"error", to_string(note.Class)}, {"entry", note.Entry}});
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

namespace {

// A ':' and then an '@' after the scheme's "//": a user and password, however the rest reads.
bool MayHoldAPassword(std::string_view url) {
    const std::size_t start = url.find("//");
    const std::size_t at = url.rfind('@');
    if (start == std::string_view::npos || at == std::string_view::npos || at < start) {
        return false;
    }
    return url.substr(start, at - start).find(':') != std::string_view::npos;
}

} // namespace

std::optional<std::string> WithoutCredentials(const std::string& url) {
    // Read as the client reads it: a text it cannot read may hold a password anywhere (after a
    // '#' or a '/' in it, say), and no cut of it is sure to leave the password out.
    std::optional<Url> parsed = ParseUrl(url);
    if (!parsed) {
        return std::nullopt;
    }
    // An '@' the client did not read as the end of a user's part may end a password it read as
    // a host and port ("http://kim:8443/pw@host/", "http://kim:12#pw@host/").
    if (parsed->UserInfo.empty() && MayHoldAPassword(url)) {
        return std::nullopt;
    }
    parsed->UserInfo.clear();
    return parsed->ToString();
}

std::string OutcomeJson(const RunOutcome& outcome, const std::string& version) {
    Json json;
    json["result"] = to_string(outcome.Result);
    AddFailure(json, outcome.Failure);
    json["release_before"] = outcome.ReleaseBefore ? Json(*outcome.ReleaseBefore) : Json(nullptr);
    json["release_after"] = outcome.ReleaseAfter ? Json(*outcome.ReleaseAfter) : Json(nullptr);
    json["files"] = FilesJson(outcome.Files);
    json["notes"] = NotesJson(outcome.Notes);
    json["started"] = outcome.Started;
    json["ended"] = outcome.Ended;
    json["corvane"] = version;
    const std::optional<std::string> url = WithoutCredentials(outcome.Url);
    json["url"] = url ? Json(*url) : Json(nullptr);
    return json.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

bool WriteOutcomeFile(const RunOutcome& outcome, const std::string& version) {
    return ReplaceFileWhole(OutcomeFileName, OutcomeJson(outcome, version), TargetOwner::Program) >=
           0;
}
