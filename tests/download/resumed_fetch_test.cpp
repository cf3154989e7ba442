// A body cut short goes on where it was cut when the reply named its version (or the body is
// signed), and starts over otherwise; every reply to a resume is taken only for what it is.
#include <gtest/gtest.h>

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

const std::string Body = [] {
    std::string body(100000, '\0');
    for (std::size_t i = 0; i < body.size(); ++i) {
        body[i] = static_cast<char>('a' + (i * 7) % 26);
    }
    return body;
}();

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
    return range.empty() ? 0 : std::stoul(range.substr(6));
}

// How the server answers one request; counts the body bytes it sends.
using Answer = std::function<ScriptedReply(const RecordedRequest&, std::size_t& sent)>;

Answer WholeCutAfter(std::size_t bytes, std::string headers) {
    return [=](const RecordedRequest&, std::size_t& sent) {
        sent += bytes;
        return ScriptedReply::Of("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n" + headers +
                                     "\r\n" + Body.substr(0, bytes),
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

// A 206 from where it was asked (or from first, when given), cut after bytes when given.
Answer Rest(std::optional<std::size_t> first = std::nullopt,
            std::optional<std::size_t> bytes = std::nullopt) {
    return [=](const RecordedRequest& request, std::size_t& sent) {
        const std::size_t from = first.value_or(AskedFrom(request));
        const std::string rest = Body.substr(from, bytes.value_or(std::string::npos));
        sent += rest.size();
        return ScriptedReply::Of("HTTP/1.1 206 Partial Content\r\nContent-Length: " +
                                     std::to_string(Body.size() - from) +
                                     "\r\nContent-Range: bytes " + std::to_string(from) +
                                     "-99999/100000\r\n\r\n" + rest,
                                 bytes.has_value());
    };
}

Answer Status(int code) {
    return [=](const RecordedRequest&, std::size_t&) {
        return ScriptedReply::Of("HTTP/1.1 " + std::to_string(code) +
                                 " Busy\r\nContent-Length: 0\r\nRetry-After: 0\r\n\r\n");
    };
}

const std::string ETag = "ETag: \"v1\"\r\n";
const std::string Modified = "Last-Modified: Tue, 01 Dec 2026 10:00:00 GMT\r\n";

class ResumedFetchTest : public testing::Test {
protected:
    TempFolder Folder;
    WorkingFolder Here{Folder.Root()};
};

TEST_F(ResumedFetchTest, EachReplyToAResumeIsTakenForWhatItIs) {
    struct Row {
        const char* Name;
        bool Signed;
        std::vector<Answer> Answers; // one per request
        // Per request, its Range and If-Range values ("-" for none).
        std::vector<std::string> Asked;
        bool Ok;
        std::size_t BytesSent; // body bytes the server wrote in all
    };
    const std::vector<Row> rows = {
        {"strong ETag: goes on with If-Range",
         false,
         {WholeCutAfter(40000, ETag), Rest()},
         {"- -", "bytes=40000- \"v1\""},
         true,
         100000},
        {"only Last-Modified: goes on with the date",
         false,
         {WholeCutAfter(40000, Modified), Rest()},
         {"- -", "bytes=40000- Tue, 01 Dec 2026 10:00:00 GMT"},
         true,
         100000},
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
         {WholeCutAfter(40000, ""), Rest()},
         {"- -", "bytes=40000- -"},
         true,
         100000},
        {"a 200 to the resume: the file changed, it starts over",
         false,
         {WholeCutAfter(40000, ETag), Whole(ETag)},
         {"- -", "bytes=40000- \"v1\""},
         true,
         140000},
        {"a 206 elsewhere: the next try is whole",
         false,
         {WholeCutAfter(40000, ETag), Rest(30000), Whole(ETag)},
         {"- -", "bytes=40000- \"v1\"", "- -"},
         true,
         210000}, // the wrong part is sent, never read
        {"cut twice, then busy: each resume goes on from the latest byte",
         false,
         {WholeCutAfter(40000, ETag), Rest(std::nullopt, 10000), Status(503), Rest()},
         {"- -", "bytes=40000- \"v1\"", "bytes=50000- \"v1\"", "bytes=50000- \"v1\""},
         true,
         100000},
        {"a drop after a good stretch starts the tries afresh",
         false,
         {WholeCutAfter(10000, ETag), Rest(std::nullopt, 5000), Rest(std::nullopt, 70000),
          Rest(std::nullopt, 5000), Rest(std::nullopt, 5000), Rest()},
         {"- -", "bytes=10000- \"v1\"", "bytes=15000- \"v1\"", "bytes=85000- \"v1\"",
          "bytes=90000- \"v1\"", "bytes=95000- \"v1\""},
         true,
         100000},
        {"every try cut after less than a good stretch: the last failure stands",
         false,
         {WholeCutAfter(10000, ETag), Rest(std::nullopt, 10000), Rest(std::nullopt, 10000),
          Rest(std::nullopt, 10000)},
         {"- -", "bytes=10000- \"v1\"", "bytes=20000- \"v1\"", "bytes=30000- \"v1\""},
         false,
         40000},
    };
    RetryPlan quick;
    quick.FirstPause = 1ms;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        std::atomic<std::size_t> served{0};
        std::mutex lock;
        std::size_t sent = 0;
        ScriptServer server([&](const RecordedRequest& request) {
            const std::size_t index = std::min(served++, row.Answers.size() - 1);
            std::lock_guard guard(lock);
            return row.Answers[index](request, sent);
        });
        THttpClient http;
        std::int64_t lastCount = 0;
        std::int64_t lastLength = 0;
        http.OnWork = [&](WorkMode, std::int64_t count) {
            lastCount = count;
            lastLength = http.ContentLength();
        };
        std::vector<int> retries;
        const BodyFetch fetch{http, server.Url("/upd/big.bin"), quick, row.Signed,
                              [&](int retry) { retries.push_back(retry); }};
        EntryFileSink body(EntryPath("big.bin"), row.Signed);
        const FetchedBody fetched = FetchBody(fetch, body);
        EXPECT_EQ(fetched.Reply.Ok(), row.Ok) << to_string(fetched.Reply.Error);
        const auto requests = server.Requests();
        ASSERT_EQ(requests.size(), row.Asked.size());
        for (std::size_t i = 0; i < requests.size(); ++i) {
            const std::string range = HeaderOf(requests[i], "Range");
            const std::string ifRange = HeaderOf(requests[i], "If-Range");
            EXPECT_EQ((range.empty() ? "-" : range) + " " + (ifRange.empty() ? "-" : ifRange),
                      row.Asked[i])
                << "request " << i;
        }
        EXPECT_EQ(retries.size(), requests.size() - 1);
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
            EXPECT_TRUE(FileContent("big.bin") == Body);
        }
    }
}

} // namespace
