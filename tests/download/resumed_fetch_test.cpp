// A body cut short goes on where it was cut when the reply named its version (or the body is
// signed), and starts over otherwise; every reply to a resume is taken only for what it is,
// so that no file is ever joined from two versions or cut short.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>

#include "download/resumed_fetch.h"
#include "tests/support/file_content.h"
#include "tests/support/temp_folder.h"
#include "tests/support/working_folder.h"
#include "tools/script_server.h"

namespace {

using namespace std::chrono_literals;

// Steps of 7 through the alphabet, so the pattern repeats only after 26 bytes. A part joined at
// the wrong place therefore shows: byte 40000 is g, byte 30000 is y.
const std::string Body = [] {
    std::string body(100000, '\0');
    for (std::size_t i = 0; i < body.size(); ++i) {
        body[i] = static_cast<char>('a' + (i * 7) % 26);
    }
    return body;
}();

// Gives the header's value as it came over the wire, or an empty string when it is absent. The
// line break in the search key matters: without it, a search for Range would also match the end of
// If-Range. The match is case-sensitive and the first hit is taken.
std::string HeaderOf(const RecordedRequest& request, const std::string& name) {
    const std::string key = "\r\n" + name + ": ";
    const std::size_t at = request.Raw.find(key);
    if (at == std::string::npos) {
        return "";
    }
    const std::size_t start = at + key.size();
    return request.Raw.substr(start, request.Raw.find("\r\n", start) - start);
}

// The first byte a request asks for: 0 without a Range header.
std::size_t AskedFrom(const RecordedRequest& request) {
    const std::string range = HeaderOf(request, "Range");
    // The six characters of "bytes=" are skipped and stoul stops at the dash, so "bytes=40000-"
    // gives 40000.
    return range.empty() ? 0 : std::stoul(range.substr(6));
}

// How the server answers one request; counts the body bytes it sends.
using Answer = std::function<ScriptedReply(const RecordedRequest&, std::size_t& sent)>;

// The same 100,000 bytes' length, another version.
const std::string NewBody = [] {
    // Body must stay defined above this, as globals of one source file are initialized in order.
    // Reversed, the text starts with v where Body starts with a, so a mix of the two versions
    // shows.
    std::string body = Body;
    std::reverse(body.begin(), body.end());
    return body;
}();

// A 200 that promises 100000 bytes and delivers only the first few of them. Each header passed in
// must bring its own line break, because the blank line that ends the headers is added directly
// after them.
Answer WholeCutAfter(std::size_t bytes, std::string headers, const std::string& of = Body) {
    // The text is captured by reference and has to outlive the answer: Body and NewBody do, a
    // temporary would not.
    return [=, &of](const RecordedRequest&, std::size_t& sent) {
        sent += bytes;
        return ScriptedReply::Of("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n" + headers +
                                     "\r\n" + of.substr(0, bytes),
                                 true);
    };
}

Answer Whole(std::string headers) {
    return [=](const RecordedRequest&, std::size_t& sent) {
        sent += Body.size();
        return ScriptedReply::Of("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n" + headers +
                                 "\r\n" + Body);
    };
}

// How a 206 of Body deviates from an honest one.
struct PartShape {
    std::optional<std::size_t> First;                 // where it starts, else where it was asked
    std::optional<std::size_t> Bytes;                 // cut after this many
    std::optional<std::size_t> Length = std::nullopt; // its Content-Length, else its span
    // Rest also derives the last byte of Content-Range and the default Content-Length from this.
    std::size_t Complete = 100000;                    // the length its Content-Range states
};

PartShape CutAfter(std::size_t bytes) {
    PartShape shape;
    shape.Bytes = bytes;
    return shape;
}
// Overrides the asked start: with 30000 the reply is 30000-99999/100000 and carries 70000 bytes,
// whatever the Range header said.
PartShape StartingAt(std::size_t first) {
    PartShape shape;
    shape.First = first;
    return shape;
}
// With 10 and 10, the reply to a resume at 40000 is complete by its Content-Length, yet its
// Content-Range spans 60000 bytes.
PartShape WithLength(std::size_t bytes, std::size_t length) {
    PartShape shape = CutAfter(bytes);
    shape.Length = length;
    return shape;
}
// Resumed at 40000, the values 50000 and 90000 give 40000-89999/90000 with all of its 50000 bytes:
// consistent in itself, but no part of a file of 100000.
PartShape OfAnotherLength(std::size_t bytes, std::size_t complete) {
    PartShape shape = CutAfter(bytes);
    shape.Complete = complete;
    return shape;
}

// A 206 of Body from where it was asked (whatever If-Range says, as busybox httpd and h2o do),
// with headers.
Answer Rest(std::string headers, PartShape shape = {}) {
    return [=](const RecordedRequest& request, std::size_t& sent) {
        const std::size_t from = shape.First.value_or(AskedFrom(request));
        // Without a shape this is everything from the asked byte on: asked from 40000, it sends
        // 60000 bytes as 40000-99999/100000. The start must not lie past the end of Body, or
        // substr throws.
        const std::string rest = Body.substr(from, shape.Bytes.value_or(std::string::npos));
        sent += rest.size();
        return ScriptedReply::Of("HTTP/1.1 206 Partial Content\r\nContent-Length: " +
                                     std::to_string(shape.Length.value_or(shape.Complete - from)) +
                                     "\r\nContent-Range: bytes " + std::to_string(from) + "-" +
                                     std::to_string(shape.Complete - 1) + "/" +
                                     std::to_string(shape.Complete) + "\r\n" + headers + "\r\n" +
                                     rest,
                                 shape.Bytes.has_value() || shape.Length.has_value());
    };
}

// A 206 of Body's first bytes, as if a range had been asked.
Answer StartOnly(std::size_t bytes) {
    // Length and range agree and nothing is cut, so the only thing wrong is a 206 sent to a
    // request without a Range.
    return [=](const RecordedRequest&, std::size_t& sent) {
        sent += bytes;
        return ScriptedReply::Of(
            "HTTP/1.1 206 Partial Content\r\nContent-Length: " + std::to_string(bytes) +
            "\r\nContent-Range: bytes 0-" + std::to_string(bytes - 1) + "/100000\r\n\r\n" +
            Body.substr(0, bytes));
    };
}

// There is no body, so sent stays as it is. Retry-After: 0 asks for no wait, which keeps the test
// quick.
Answer Status(int code) {
    return [=](const RecordedRequest&, std::size_t&) {
        return ScriptedReply::Of("HTTP/1.1 " + std::to_string(code) +
                                 " Busy\r\nContent-Length: 0\r\nRetry-After: 0\r\n\r\n");
    };
}

const std::string ETag = "ETag: \"v1\"\r\n";
const std::string Modified = "Last-Modified: Tue, 01 Dec 2026 10:00:00 GMT\r\n";
// A day later: the date is a strong validator.
const std::string Dated = "Date: Wed, 02 Dec 2026 10:00:00 GMT\r\n";

class ResumedFetchTest : public testing::Test {
protected:
    // Declared before Here, which is built from its root. Members are destroyed in reverse order,
    // so Here goes while the folder still exists.
    TempFolder Folder;
    WorkingFolder Here{Folder.Root()};
};

// Each row scripts the server's answers and states what the client must ask in turn. A single
// FetchBody call makes all the requests of a row; the requests, retries, bytes sent and saved file
// are then compared with it.
TEST_F(ResumedFetchTest, EachReplyToAResumeIsTakenForWhatItIs) {
    struct Row {
        const char* Name;
        bool Signed;
        // The last one also answers every later request, so a single entry can stand for a server
        // that keeps failing the same way.
        std::vector<Answer> Answers; // one per request
        // Per request, its Range and If-Range values ("-" for none).
        std::vector<std::string> Asked;
        bool Ok;
        // In a row that succeeds, 100000 means that no byte was sent twice, and 140000 that the
        // first 40000 were thrown away.
        std::size_t BytesSent; // body bytes the server wrote in all
        // Replies to a resume refused and followed at once by a whole request, not a retry.
        std::size_t Refused = 0;
    };
    const std::string newETag = "ETag: \"v2\"\r\n";
    // Unsigned bodies are resumed only with a strong validator, and the part must name the same
    // version; signed ones may go on without either, but a part that names another version is
    // refused for both. Four failed tries in a row end the fetch, unless one of them brought a
    // good stretch: 10000 bytes are too few, 70000 are enough. So one row gets through six
    // requests, while four cuts of 10000 each end in failure at 40000.
    const std::vector<Row> rows = {
        {"strong ETag: goes on with If-Range",
         false,
         {WholeCutAfter(40000, ETag), Rest(ETag)},
         {"- -", "bytes=40000- \"v1\""},
         true,
         100000},
        {"Last-Modified a day before Date: goes on with the date",
         false,
         {WholeCutAfter(40000, Modified + Dated), Rest(Modified)},
         {"- -", "bytes=40000- Tue, 01 Dec 2026 10:00:00 GMT"},
         true,
         100000},
        {"Last-Modified 30 s before Date is no validator: starts over",
         false,
         {WholeCutAfter(40000, Modified + "Date: Tue, 01 Dec 2026 10:00:30 GMT\r\n"), Whole("")},
         {"- -", "- -"},
         true,
         140000},
        {"Last-Modified without Date is no validator: starts over",
         false,
         {WholeCutAfter(40000, Modified), Whole("")},
         {"- -", "- -"},
         true,
         140000},
        {"an ETag holding a bare CR is never sent back: starts over",
         false,
         {WholeCutAfter(40000, "ETag: \"v\r1\"\r\n"), Whole("")},
         {"- -", "- -"},
         true,
         140000},
        {"a weak ETag is no validator: starts over",
         false,
         {WholeCutAfter(40000, "ETag: W/\"v1\"\r\n"), Whole("")},
         {"- -", "- -"},
         true,
         140000},
        {"neither, unsigned: starts over",
         false,
         {WholeCutAfter(40000, ""), Whole("")},
         {"- -", "- -"},
         true,
         140000},
        {"neither, signed: goes on without If-Range",
         true,
         {WholeCutAfter(40000, ""), Rest("")},
         {"- -", "bytes=40000- -"},
         true,
         100000},
        {"a 200 to the resume: the file changed, it starts over",
         false,
         {WholeCutAfter(40000, ETag), Whole(ETag)},
         {"- -", "bytes=40000- \"v1\""},
         true,
         140000},
        {"If-Range ignored and the file replaced: the part of the new version is refused",
         false,
         {WholeCutAfter(40000, "ETag: \"v0\"\r\n", NewBody), Rest(newETag), Whole(newETag)},
         {"- -", "bytes=40000- \"v0\"", "- -"},
         true,
         200000,
         1},
        {"the same, signed: the other version is refused too",
         true,
         {WholeCutAfter(40000, "ETag: \"v0\"\r\n", NewBody), Rest(newETag), Whole(newETag)},
         {"- -", "bytes=40000- \"v0\"", "- -"},
         true,
         200000,
         1},
        {"a part naming no version, unsigned: refused",
         false,
         {WholeCutAfter(40000, ETag), Rest(""), Whole(ETag)},
         {"- -", "bytes=40000- \"v1\"", "- -"},
         true,
         200000,
         1},
        {"a part naming no version, signed: the hash decides",
         true,
         {WholeCutAfter(40000, ETag), Rest("")},
         {"- -", "bytes=40000- \"v1\""},
         true,
         100000},
        {"a part of a file of another length: refused",
         false,
         {WholeCutAfter(40000, ETag), Rest(ETag, OfAnotherLength(50000, 90000)), Whole(ETag)},
         {"- -", "bytes=40000- \"v1\"", "- -"},
         true,
         190000,
         1},
        {"a part whose Content-Length is short of its span: refused unread",
         false,
         {WholeCutAfter(40000, ETag), Rest(ETag, WithLength(10, 10)), Whole(ETag)},
         {"- -", "bytes=40000- \"v1\"", "- -"},
         true,
         140010,
         1},
        {"a 206 elsewhere: asked whole at once",
         false,
         {WholeCutAfter(40000, ETag), Rest(ETag, StartingAt(30000)), Whole(ETag)},
         {"- -", "bytes=40000- \"v1\"", "- -"},
         true,
         210000, // the wrong part is sent, never read
         1},
        {"a 206 to the whole request: a failed try, asked again",
         false,
         {StartOnly(30000), Whole(ETag)},
         {"- -", "- -"},
         true,
         130000},
        {"only 206s of the start: the last failure stands",
         false,
         {StartOnly(30000)},
         {"- -", "- -", "- -", "- -"},
         false,
         120000},
        {"cut twice, then busy: each resume goes on from the latest byte",
         false,
         {WholeCutAfter(40000, ETag), Rest(ETag, CutAfter(10000)), Status(503), Rest(ETag)},
         {"- -", "bytes=40000- \"v1\"", "bytes=50000- \"v1\"", "bytes=50000- \"v1\""},
         true,
         100000},
        {"a drop after a good stretch starts the tries afresh",
         false,
         {WholeCutAfter(10000, ETag), Rest(ETag, CutAfter(5000)), Rest(ETag, CutAfter(70000)),
          Rest(ETag, CutAfter(5000)), Rest(ETag, CutAfter(5000)), Rest(ETag)},
         {"- -", "bytes=10000- \"v1\"", "bytes=15000- \"v1\"", "bytes=85000- \"v1\"",
          "bytes=90000- \"v1\"", "bytes=95000- \"v1\""},
         true,
         100000},
        {"every try cut after less than a good stretch: the last failure stands",
         false,
         {WholeCutAfter(10000, ETag), Rest(ETag, CutAfter(10000)), Rest(ETag, CutAfter(10000)),
          Rest(ETag, CutAfter(10000))},
         {"- -", "bytes=10000- \"v1\"", "bytes=20000- \"v1\"", "bytes=30000- \"v1\""},
         false,
         40000},
    };
    RetryPlan quick;
    // Only the first pause is set here. The number of tries stays at the plan's default, which the
    // failing rows with four requests rely on.
    quick.FirstPause = 1ms;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        // Declared before the server, like lock and sent, because the handler refers to all three
        // and they must outlive it.
        std::atomic<std::size_t> served{0};
        std::mutex lock;
        std::size_t sent = 0;
        ScriptServer server([&](const RecordedRequest& request) {
            // The old value of served is this request's index, held at the last answer. Answers
            // must not be empty, or size() - 1 would wrap around.
            const std::size_t index = std::min(served++, row.Answers.size() - 1);
            // Answers add to sent, so only one reply is built at a time.
            std::lock_guard guard(lock);
            return row.Answers[index](request, sent);
        });
        THttpClient http;
        std::int64_t lastCount = 0;
        std::int64_t lastLength = 0;
        // Each report overwrites the one before, which leaves the last one for the checks below.
        http.OnWork = [&](WorkMode, std::int64_t count, std::int64_t length) {
            lastCount = count;
            lastLength = length;
        };
        std::vector<int> retries;
        const BodyFetch fetch{http, server.Url("/upd/big.bin"), quick, row.Signed,
                              [&](int retry) { retries.push_back(retry); }};
        // The sink gets the same Signed value as the fetch; for signed rows its digest is checked
        // below.
        EntryFileSink body(EntryPath("big.bin"), row.Signed);
        const FetchedBody fetched = FetchBody(fetch, body);
        EXPECT_EQ(fetched.Reply.Ok(), row.Ok) << to_string(fetched.Reply.Error);
        const auto requests = server.Requests();
        // A mismatch has to end the test here, because the loop below uses the request's index on
        // row.Asked.
        ASSERT_EQ(requests.size(), row.Asked.size());
        for (std::size_t i = 0; i < requests.size(); ++i) {
            const std::string range = HeaderOf(requests[i], "Range");
            const std::string ifRange = HeaderOf(requests[i], "If-Range");
            EXPECT_EQ((range.empty() ? "-" : range) + " " + (ifRange.empty() ? "-" : ifRange),
                      row.Asked[i])
                << "request " << i;
        }
        // The first request is no retry, and neither is the whole request that follows a refused
        // part: 3 requests with 1 refused leave 1 retry.
        EXPECT_EQ(retries.size(), requests.size() - 1 - row.Refused);
        EXPECT_EQ(sent, row.BytesSent);
        if (row.Ok) {
            // The file bar went on from the resumed byte to the whole body.
            EXPECT_EQ(lastCount, 100000);
            EXPECT_EQ(lastLength, 100000);
            if (row.Signed) {
                // The hash ran on over the resumed part, as if the body had come whole.
                const std::unique_ptr<Sha256> whole = Sha256::Start();
                whole->Add(Body);
                EXPECT_EQ(body.Digest(), whole->Finish());
            }
            ASSERT_EQ(body.SaveAsFile(), 100000);
            // EXPECT_EQ would print both bodies of 100000 bytes on a failure; a plain comparison
            // does not.
            EXPECT_TRUE(FileContent("big.bin") == Body);
        }
    }
}

} // namespace
