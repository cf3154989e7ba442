#pragma once

#include <chrono>
#include <functional>

#include "http/http_error.h"

// Asking again after a failure that may pass: the connection could not be made or was cut, a
// time limit ended it, or the server said it is busy. Nothing else is asked again.
struct RetryPlan {
    static constexpr int MaxRetries = 3;
    // Before the first retry; doubled for each further one (1, 2, 4 s).
    std::chrono::milliseconds FirstPause{1000};
    // A server's Retry-After (in seconds) is honoured up to this.
    std::chrono::seconds LongestServerPause{30};
    // No retry starts once this has passed since the first try.
    std::chrono::seconds Window{120};
};

[[nodiscard]] bool IsPassingFailure(const HttpResult& result);

// The pause before retry number retry (1 to MaxRetries) after failed.
[[nodiscard]] std::chrono::milliseconds PauseBeforeRetry(const RetryPlan& plan, int retry,
                                                         const HttpResult& failed);

using RetryHook = std::function<bool(int retry, const HttpResult& failed)>;
using PassingTest = std::function<bool(const HttpResult& failed)>;

// How a caller that goes on where a try ended tells it got somewhere: the failed try brought
// bytes the next one will not ask for again.
using ProgressTest = std::function<bool()>;

// Runs request, and again after each passing failure while tries and the window last. Before
// each retry, beforeRetry(retry, failed) is told (and may refuse it: the last failure then
// stands), then the pause passes. A failed try that made progress starts the count and the
// window afresh: a link that drops now and then costs a pause per drop, never the file.
[[nodiscard]] HttpResult WithRetries(const RetryPlan& plan,
                                     const std::function<HttpResult()>& request,
                                     const RetryHook& beforeRetry,
                                     const PassingTest& passing = IsPassingFailure,
                                     const ProgressTest& progressed = {});
