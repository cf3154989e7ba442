// A request that fails for a passing reason is asked again, the same request each time, after
// growing pauses (or the server's Retry-After); nothing else is.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "http/http_client.h"
#include "http/retry.h"
#include "tools/script_server.h"

namespace {

using namespace std::chrono_literals;

// Only the first pause is shortened. As pauses double, three retries wait 10, 20 and 40 ms instead
// of the default plan's 1, 2 and 4 s.
RetryPlan QuickPlan() {
    RetryPlan plan;
    plan.FirstPause = 10ms;
    return plan;
}

TEST(Retry, OnlyPassingFailuresAreAskedAgain) {
    struct Row {
        const char* Name;
        std::vector<ScriptedReply> Replies; // one per request, the last one repeated
        bool Ok;
        std::size_t Requests;
    };
    // Declares 100 body bytes but carries only the 4 of "half", so the body cannot complete even
    // though the status is 200.
    ScriptedReply cut =
        ScriptedReply::Of("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nhalf", true);
    ScriptedReply closed = ScriptedReply::Of("", true);
    const auto status = [](int code) { return ScriptedReply::Of(HttpReply(code, "x")); };
    const ScriptedReply whole = ScriptedReply::Of(HttpReply(200, "the whole body"));
    // Requests counts the first try too, so 4 means three retries, the most the plan allows. "busy
    // three ways" succeeds on the very last of them, while the lone 504 uses them up. The rows
    // with 404 and 403 hold a good second reply that must never be asked for.
    const std::vector<Row> rows = {
        {"busy, then served", {status(503), whole}, true, 2},
        {"busy three ways", {status(408), status(429), status(500), whole}, true, 4},
        {"a bad gateway", {status(502), whole}, true, 2},
        {"cut short, then served", {cut, whole}, true, 2},
        {"closed before the status", {closed, whole}, true, 2},
        {"busy every time", {status(504)}, false, 4},
        {"not there", {status(404), whole}, false, 1},
        {"refused", {status(403), whole}, false, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        // Atomic because the handler answers while this thread waits inside GetURL. It is declared
        // before the server so that it outlives the handler, which refers to it.
        std::atomic<std::size_t> served{0};
        ScriptServer server([&](const RecordedRequest&) {
            // The index stops at the last reply: with two replies, requests get 0, 1, 1 and so on,
            // and with one reply they all get 0.
            const std::size_t index = std::min(served++, row.Replies.size() - 1);
            return row.Replies[index];
        });
        THttpClient client;
        std::vector<int> told;
        const HttpResult result = WithRetries(
            QuickPlan(), [&] { return client.GetURL(server.Url("/upd/big.bin")); },
            [&](int retry, const HttpResult&) {
                // Returning true lets the retry go ahead. The callback runs once per retry and not
                // for the first try, so four requests leave three entries in told.
                told.push_back(retry);
                return true;
            });
        EXPECT_EQ(result.Ok(), row.Ok) << to_string(result.Error);
        if (row.Ok) {
            EXPECT_EQ(result.Body, "the whole body");
        }
        const auto requests = server.Requests();
        ASSERT_EQ(requests.size(), row.Requests);
        for (const RecordedRequest& request : requests) {
            EXPECT_EQ(request.Raw, requests.front().Raw); // the same request again
        }
        EXPECT_EQ(told.size(), row.Requests - 1);
    }
}

// A certificate that fails its check, a signature or hash mismatch, a redirect loop: asking
// again cannot change them.
TEST(Retry, LastingFailuresAreNotPassing) {
    for (const HttpError error :
         {HttpError::TlsFailed, HttpError::TooManyRedirects, HttpError::InsecureRedirect,
          HttpError::BadUrl, HttpError::BodyRefused, HttpError::BadRangeReply}) {
        // Only Error is set, so the verdict has to come from the kind of failure, without help
        // from a status or a Retry-After.
        HttpResult failed;
        failed.Error = error;
        EXPECT_FALSE(IsPassingFailure(failed)) << to_string(error);
    }
}

TEST(Retry, TheServersRetryAfterIsHonouredUpToItsLimit) {
    HttpResult busy;
    busy.Error = HttpError::HttpStatus;
    busy.Status = 503;
    const RetryPlan plan;
    // Without a Retry-After the pause doubles with the retry number, starting from the plan's
    // default first pause.
    EXPECT_EQ(PauseBeforeRetry(plan, 1, busy), 1s);
    EXPECT_EQ(PauseBeforeRetry(plan, 2, busy), 2s);
    EXPECT_EQ(PauseBeforeRetry(plan, 3, busy), 4s);
    busy.RetryAfterSeconds = 7;
    // The server's 7 s replaces the 1 s the plan would give for the first retry. A whole day,
    // 86400 s, is then cut to the limit of 30 s.
    EXPECT_EQ(PauseBeforeRetry(plan, 1, busy), 7s);
    busy.RetryAfterSeconds = 86400;
    EXPECT_EQ(PauseBeforeRetry(plan, 1, busy), 30s);

    // On the wire: the pause is the server's, not the plan's.
    std::atomic<int> served{0};
    ScriptServer server([&](const RecordedRequest&) {
        return served++ == 0 ? ScriptedReply::Of(HttpReply(503, "busy", {"Retry-After: 1"}))
                             : ScriptedReply::Of(HttpReply(200, "served"));
    });
    THttpClient client;
    const auto started = std::chrono::steady_clock::now();
    const HttpResult result = WithRetries(
        QuickPlan(), [&] { return client.GetURL(server.Url("/upd/list.txt")); },
        [](int, const HttpResult&) { return true; });
    EXPECT_TRUE(result.Ok());
    // The plan alone would pause about 10 ms, so a wait near one second can only come from the
    // header. The bound sits 100 ms below it to leave room for timing differences.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 900ms);
}

// No retry starts once the window since the first try has passed, and one the caller refuses
// leaves the last failure standing.
TEST(Retry, TheWindowAndTheCallerEndTheTries) {
    ScriptServer server([](const RecordedRequest&) {
        return ScriptedReply::Of(HttpReply(503, "busy", {"Retry-After: 2"}));
    });
    THttpClient client;
    RetryPlan plan = QuickPlan();
    // The server asks for 2 s, which would put the first retry past this 1 s window, so a single
    // request is made and its 503 is the result.
    plan.Window = 1s;
    HttpResult result = WithRetries(
        plan, [&] { return client.GetURL(server.Url("/a")); },
        [](int, const HttpResult&) { return true; });
    EXPECT_EQ(result.Status, 503);
    EXPECT_EQ(server.Requests().size(), 1u);
    // This plan keeps its default window, so here it is the callback's false that ends the tries.
    result = WithRetries(
        QuickPlan(), [&] { return client.GetURL(server.Url("/b")); },
        [](int, const HttpResult&) { return false; });
    EXPECT_EQ(result.Status, 503);
    // The server's list keeps growing across both calls: one request for /a and one for /b, with
    // no retry of either.
    EXPECT_EQ(server.Requests().size(), 2u);
}

} // namespace
