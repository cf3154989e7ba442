#include "download/resumed_fetch.h"

namespace {

// The least a cut try must have brought to count as progress.
constexpr std::uint64_t ProgressBytes = 64 * 1024;

// A resume the server would not go on with: a whole fetch may still work.
bool ResumeRefused(const HttpResult& failed) {
    return failed.Error == HttpError::WrongResumeRange || failed.Status == 416;
}

FetchedBody Fetch(const BodyFetch& fetch, EntryFileSink& body, bool mayResume) {
    std::string validator;
    std::optional<std::uint64_t> complete;
    bool resumeNext = mayResume && body.Received() > 0;
    bool lastResumed = false;
    std::uint64_t heldBefore = 0; // what the body held when the last try began
    FetchedBody fetched;
    const auto request = [&] {
        lastResumed = resumeNext;
        heldBefore = resumeNext ? body.Received() : 0;
        HttpResult reply =
            resumeNext ? fetch.Http.ResumeURL(fetch.Url, body,
                                              {body.Received(), validator, complete, fetch.Signed})
                       : fetch.Http.GetURL(fetch.Url, body);
        // A resume the server would not go on with is asked whole at once, in the same try.
        if (lastResumed && ResumeRefused(reply) && body.Restart()) {
            lastResumed = false;
            heldBefore = 0;
            reply = fetch.Http.GetURL(fetch.Url, body);
        }
        if (reply.Status == 200) {
            // A whole reply: the body's version from here on.
            validator = reply.Validator;
            complete = reply.Complete;
        }
        fetched.Resumed = fetched.Resumed || (lastResumed && reply.Status == 206);
        return reply;
    };
    const auto beforeRetry = [&](int retry, const HttpResult& /*failed*/) {
        if (fetch.OnRetry) {
            fetch.OnRetry(retry);
        }
        resumeNext = mayResume && body.Received() > 0 && (fetch.Signed || !validator.empty());
        return resumeNext || body.Restart();
    };
    // A try that brought a good stretch the next one goes on from made progress: the tries
    // start afresh. A server that cuts after a few bytes each time still runs out of tries.
    const auto progressed = [&] {
        return mayResume && (fetch.Signed || !validator.empty()) &&
               body.Received() >= heldBefore + ProgressBytes;
    };
    fetched.Reply = WithRetries(fetch.Retries, request, beforeRetry, IsPassingFailure, progressed);
    return fetched;
}

} // namespace

FetchedBody FetchBody(const BodyFetch& fetch, EntryFileSink& body) {
    return Fetch(fetch, body, true);
}

FetchedBody FetchWholeBody(const BodyFetch& fetch, EntryFileSink& body) {
    if (!body.Restart()) {
        FetchedBody failed;
        failed.Reply.Error = HttpError::BodyRefused;
        return failed;
    }
    return Fetch(fetch, body, false);
}
