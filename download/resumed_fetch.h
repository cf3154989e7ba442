#pragma once

#include <functional>
#include <string>

#include "download/save_file.h"
#include "http/http_client.h"
#include "http/retry.h"

// How one body is fetched into its file, and asked again after a passing failure.
struct BodyFetch {
    THttpClient& Http;
    std::string Url;
    const RetryPlan& Retries;
    // A signed body may go on without a validator: its hash decides in the end.
    bool Signed = false;
    // Told before each retry (for the log).
    std::function<void(int retry)> OnRetry;
};

struct FetchedBody {
    HttpResult Reply;
    bool Resumed = false; // some part of the body came in a ranged reply
};

// Fetches fetch.Url into body, which may already hold the body's first bytes (a start kept
// by an earlier run: the first request then goes on from there). After a passing failure the
// request is asked again: it goes on where the body was cut when the reply gave a validator
// (asked with If-Range) or the body is signed, and starts over otherwise. A reply to a resume
// that is not the rest of the version held (JudgeResumeReply), or a 416, is followed at once,
// in the same try, by a request for the whole body. A try cut after at least 64 KiB it goes on
// from starts the count of tries afresh.
[[nodiscard]] FetchedBody FetchBody(const BodyFetch& fetch, EntryFileSink& body);

// The same, never going on from what body holds: the whole body from its first byte.
[[nodiscard]] FetchedBody FetchWholeBody(const BodyFetch& fetch, EntryFileSink& body);
