/*
 * Runs a request and repeats it while its failures look temporary. WithRetries asks passing
 * whether a result is worth another try, takes the wait from PauseBeforeRetry and sleeps on the
 * calling thread; whatever result came last is returned, success or failure.
 */
#include "http/retry.h"

#include <algorithm>
#include <thread>

bool IsPassingFailure(const HttpResult& result) {
    switch (result.Error.Kind) {
    case HttpError::ResolveFailed:
    case HttpError::ConnectFailed:
    case HttpError::ConnectTimeout:
    case HttpError::SendFailed:
    case HttpError::ReceiveFailed:
    case HttpError::ReadTimeout:
    case HttpError::ClosedBeforeStatus:
    case HttpError::BodyCutShort:
    case HttpError::UnaskedPartial: // as good as a body cut short
    case HttpError::TooSlow:
        return true;
    case HttpError::HttpStatus:
        return result.Status == 408 || result.Status == 429 || result.Status == 500 ||
               result.Status == 502 || result.Status == 503 || result.Status == 504;
    default:
        return false;
    }
}

std::chrono::milliseconds PauseBeforeRetry(const RetryPlan& plan, int retry,
                                           const HttpResult& failed) {
    if (failed.RetryAfterSeconds) {
        // Capped while still unsigned, so a huge Retry-After cannot overflow the signed cast.
        const auto longest = static_cast<std::uint64_t>(plan.LongestServerPause.count());
        return std::chrono::seconds(
            static_cast<std::int64_t>(std::min(*failed.RetryAfterSeconds, longest)));
    }
    // Retries 1, 2 and 3 shift by 0, 1 and 2; the clamp keeps the shift valid for other numbers.
    return plan.FirstPause * (1 << std::clamp(retry - 1, 0, RetryPlan::MaxRetries));
}

HttpResult WithRetries(const RetryPlan& plan, const std::function<HttpResult()>& request,
                       const RetryHook& beforeRetry, const PassingTest& passing,
                       const ProgressTest& progressed) {
    auto first = std::chrono::steady_clock::now();
    HttpResult result = request();
    for (int retry = 1; retry <= RetryPlan::MaxRetries && passing(result); ++retry) {
        if (progressed && progressed()) {
            // Set before the pause is worked out, so this retry waits FirstPause again unless the
            // server named a pause.
            retry = 1;
            first = std::chrono::steady_clock::now();
        }
        const std::chrono::milliseconds pause = PauseBeforeRetry(plan, retry, result);
        // The pause counts towards the window: 100 s in, a 30 s pause ends the tries at once,
        // without telling beforeRetry.
        if (std::chrono::steady_clock::now() + pause - first > plan.Window ||
            !beforeRetry(retry, result)) {
            break;
        }
        std::this_thread::sleep_for(pause);
        result = request();
    }
    return result;
}
