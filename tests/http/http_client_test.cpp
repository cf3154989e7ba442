/*
 * Runs THttpClient against ScriptServer, whose handler answers a recorded request with a scripted
 * reply, and checks both ends: the HttpResult and the raw requests, with the connection they came
 * on. Two tests do without a server and check the request head and the default limits. The
 * ClientTest fixture turns redirects on and collects progress from OnWork, and its counts pile up
 * over several requests until a test clears them. Variables that a handler captures by reference
 * are declared before its server, so they outlive it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>

#include "http/http_client.h"
#include "tools/script_server.h"

namespace {

using namespace std::chrono_literals;

// The full head, compared byte for byte, so the order and spelling of the headers are part of what
// is tested. The Cookie line comes last and is left out when there is no cookie.
std::string ExpectedHead(const std::string& method, const std::string& target,
                         const std::string& host, const std::string& cookie = "") {
    return method + " " + target + " HTTP/1.1\r\nHost: " + host +
           "\r\nAccept: text/html, */*\r\nAccept-Encoding: identity\r\n"
           "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n" +
           (cookie.empty() ? "" : "Cookie: " + cookie + "\r\n") + "\r\n";
}

// Extra headers are given without their line ends, as in {"Connection: close"}.
ScriptedReply Ok(const std::string& body, std::vector<std::string> headers = {}) {
    return ScriptedReply::Of(HttpReply(200, body, headers));
}

class ClientTest : public testing::Test {
protected:
    THttpClient Client;
    // Held while OnWork writes Counts and LastLength.
    std::mutex CountsLock;
    // Running totals as OnWork reported them, not the sizes of single takes: a body read in two
    // takes of 10 bytes would leave 10 and 20.
    std::vector<std::int64_t> Counts;
    // The length that came with the latest report; -1 for a chunked body, whose length is not
    // known ahead.
    std::int64_t LastLength = 0;

    void SetUp() override {
        Client.HandleRedirects = true;
        Client.OnWork = [this](WorkMode mode, std::int64_t count, std::int64_t length) {
            // These requests carry no body, so a report of any other mode would be wrong.
            EXPECT_EQ(mode, WorkMode::Read);
            std::lock_guard guard(CountsLock);
            Counts.push_back(count);
            LastLength = length;
        };
    }
    // The Host value with its port written out, as the client sends it for ports other than 80.
    std::string Host(const ScriptServer& server) {
        return "127.0.0.1:" + std::to_string(server.Port());
    }
};

TEST(RequestHead, HostCarriesThePortUnlessItIsExactly80) {
    EXPECT_EQ(BuildRequestHead("TRACE", *ParseUrl("http://H/upd"), ""),
              ExpectedHead("TRACE", "/upd", "H"));
    EXPECT_EQ(BuildRequestHead("GET", *ParseUrl("http://H:80/upd/bin/a.dll"), ""),
              ExpectedHead("GET", "/upd/bin/a.dll", "H"));
    // An address without a path asks for "/". The host goes out as written, in upper case.
    EXPECT_EQ(BuildRequestHead("GET", *ParseUrl("http://H:8080"), "a=1; b=2"),
              ExpectedHead("GET", "/", "H:8080", "a=1; b=2"));
}

// Asked only if changed: the validator goes as If-None-Match (an entity-tag) or
// If-Modified-Since (a date); a 304 is then a success that takes nothing, on the kept
// connection. To a request that named no validator, a 304 is an unsuccessful status.
TEST_F(ClientTest, AConditionalRequestTakesA304AsUnchanged) {
    ScriptServer server([](const RecordedRequest& request) {
        // The line ends around the text make sure that it is a whole header line and not a piece
        // of another one.
        const bool named = request.Raw.find("\r\nIf-None-Match: \"v1\"\r\n") != std::string::npos ||
                           request.Raw.find("\r\nIf-Modified-Since: Sun, 06 Nov 1994 08:49:37 "
                                            "GMT\r\n") != std::string::npos;
        return ScriptedReply::Of(named ? HttpReply(304, "", {"ETag: \"v1\""}) : HttpReply(304, ""));
    });
    std::string body;
    StringSink sink(body, 100);
    const HttpResult tagged = Client.GetURLIfChanged(server.Url("/upd/SHA256SUMS"), sink, "\"v1\"");
    EXPECT_TRUE(tagged.Ok());
    EXPECT_EQ(tagged.Status, 304);
    // The reply's ETag comes back in Validator even on a 304, so a caller can name it in its next
    // request.
    EXPECT_EQ(tagged.Validator, "\"v1\"");
    const HttpResult dated = Client.GetURLIfChanged(server.Url("/upd/SHA256SUMS"), sink,
                                                    "Sun, 06 Nov 1994 08:49:37 GMT");
    EXPECT_TRUE(dated.Ok());
    EXPECT_TRUE(body.empty());
    // A 304 has no body to read, so the second request can follow at once on the same connection.
    EXPECT_EQ(server.ConnectionCount(), 1);
    const HttpResult unasked = Client.GetURL(server.Url("/upd/SHA256SUMS"), sink);
    EXPECT_EQ(unasked.Error, HttpError::HttpStatus);

    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 3u);
    const std::string plain = ExpectedHead("GET", "/upd/SHA256SUMS", Host(server));
    // Dropping the last two bytes removes the blank line that ends the head, which makes room for
    // one more header after User-Agent.
    EXPECT_EQ(requests[0].Raw, plain.substr(0, plain.size() - 2) + "If-None-Match: \"v1\"\r\n\r\n");
    EXPECT_EQ(requests[1].Raw, plain.substr(0, plain.size() - 2) +
                                   "If-Modified-Since: Sun, 06 Nov 1994 08:49:37 GMT\r\n\r\n");
    EXPECT_EQ(requests[2].Raw, plain);
}

TEST_F(ClientTest, ExactBytesOnTheWireAndOneKeptConnection) {
    ScriptServer server([](const RecordedRequest&) { return Ok("body"); });
    const HttpResult trace = Client.TraceURL(server.Url("/upd"));
    ASSERT_TRUE(trace.Ok()) << to_string(trace.Error);
    const HttpResult list = Client.GetURL(server.Url("/upd/list.txt"));
    ASSERT_TRUE(list.Ok());
    EXPECT_EQ(list.Body, "body");
    // The backslash goes out as a slash, while the blank is sent as it is.
    const HttpResult entry = Client.GetURL(server.Url("/upd/a b\\c.dll"));
    ASSERT_TRUE(entry.Ok());

    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].Raw, ExpectedHead("TRACE", "/upd", Host(server)));
    EXPECT_EQ(requests[1].Raw, ExpectedHead("GET", "/upd/list.txt", Host(server)));
    EXPECT_EQ(requests[2].Raw, ExpectedHead("GET", "/upd/a b/c.dll", Host(server)));
    EXPECT_EQ(server.ConnectionCount(), 1);
}

// A kept connection serves the next request unless the reply said close, the server closed it, or
// the address names another host.
TEST_F(ClientTest, ConnectionEndsOnCloseOtherHostOrServerClose) {
    int served = 0;
    ScriptServer server([&](const RecordedRequest&) {
        ++served;
        if (served == 1) {
            // The reply announces the close, so /2 must open connection 1 even though the script
            // itself does not ask for the connection to be closed.
            return Ok("1", {"Connection: close"});
        }
        if (served == 3) {
            // No header announces this close, so the client learns of it only from the connection
            // itself: /3 still shares connection 1 with /2, and /4 needs connection 2.
            return ScriptedReply::Of(HttpReply(200, "3"), true);
        }
        return Ok("x");
    });
    ASSERT_TRUE(Client.GetURL(server.Url("/1")).Ok());
    ASSERT_TRUE(Client.GetURL(server.Url("/2")).Ok());
    ASSERT_TRUE(Client.GetURL(server.Url("/3")).Ok());
    ASSERT_TRUE(Client.GetURL(server.Url("/4")).Ok());
    // Reaches the same server and port, but under another name than 127.0.0.1. The kept connection
    // is matched by name, so a fourth one is opened.
    ASSERT_TRUE(Client.GetURL("http://localhost:" + std::to_string(server.Port()) + "/5").Ok());
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 5u);
    EXPECT_EQ(requests[0].ConnectionIndex, 0);
    EXPECT_EQ(requests[1].ConnectionIndex, 1);
    EXPECT_EQ(requests[2].ConnectionIndex, 1);
    EXPECT_EQ(requests[3].ConnectionIndex, 2);
    EXPECT_EQ(requests[4].ConnectionIndex, 3);
}

// A server may drop an idle connection just as a request goes out, so a close before any reply on
// a kept connection says nothing about the request. On a new connection the same close is a real
// failure, and a repeat could go on for ever.
TEST_F(ClientTest, KeptConnectionClosedByTheServerIsTriedOnceMore) {
    ScriptServer server([](const RecordedRequest& request) {
        // The second request on the first connection meets a server that just closes.
        if (request.ConnectionIndex == 0 && request.Target() == "/2") {
            // An empty reply followed by a close: the client has sent its request and gets no
            // status line.
            return ScriptedReply::Of("", true);
        }
        return Ok("x");
    });
    ASSERT_TRUE(Client.GetURL(server.Url("/1")).Ok());
    ASSERT_TRUE(Client.GetURL(server.Url("/2")).Ok());
    const auto requests = server.Requests();
    // Two calls make three requests: /1 and /2 on connection 0, then /2 once more on connection 1.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[2].ConnectionIndex, 1);
    EXPECT_EQ(requests[2].Target(), "/2");
    // A fresh connection that fails the same way is not tried again.
    ScriptServer closing([](const RecordedRequest&) { return ScriptedReply::Of("", true); });
    EXPECT_EQ(Client.GetURL(closing.Url("/")).Error, HttpError::ClosedBeforeStatus);
    EXPECT_EQ(closing.Requests().size(), 1u);
}

TEST_F(ClientTest, Redirects) {
    ScriptServer server([](const RecordedRequest& request) {
        const std::string target = request.Target();
        if (target == "/moved") {
            return ScriptedReply::Of(HttpReply(301, "gone", {"Location: /upd"}));
        }
        if (target == "/found") {
            // A relative Location is resolved against the address that sent it: "sub/here" from
            // /found becomes /sub/here.
            return ScriptedReply::Of(HttpReply(302, "", {"Location: sub/here"}));
        }
        if (target == "/located") {
            // A Location is followed even on a 200, and the body that came with it is not handed
            // to the caller.
            return ScriptedReply::Of(HttpReply(200, "not this", {"Location: /upd"}));
        }
        if (target.rfind("/hop", 0) == 0) {
            // A chain without an end: /hop1 leads to /hop2, that to /hop3, and so on. Only the
            // client's own count can stop it.
            const int hop = std::stoi(target.substr(4));
            return ScriptedReply::Of(
                HttpReply(307, "", {"Location: /hop" + std::to_string(hop + 1)}));
        }
        return Ok(request.Method() + " " + target);
    });
    // The check drops its body: the server's last request tells where it went.
    const auto lastRequest = [&server] {
        const RecordedRequest request = server.Requests().back();
        return request.Method() + " " + request.Target();
    };
    ASSERT_TRUE(Client.TraceURL(server.Url("/moved")).Ok());
    // A 301 keeps the method, whereas the 302 below turns TRACE into GET.
    EXPECT_EQ(lastRequest(), "TRACE /upd");
    ASSERT_TRUE(Client.TraceURL(server.Url("/found")).Ok());
    EXPECT_EQ(lastRequest(), "GET /sub/here");
    const HttpResult located = Client.GetURL(server.Url("/located"));
    ASSERT_TRUE(located.Ok());
    EXPECT_EQ(located.Body, "GET /upd");

    // Fourteen redirects are followed; the fifteenth in a row fails the call.
    const std::size_t before = server.Requests().size();
    const HttpResult tooMany = Client.GetURL(server.Url("/hop1"));
    EXPECT_EQ(tooMany.Error, HttpError::TooManyRedirects);
    // /hop1 is the first request, and fourteen followed redirects bring /hop2 to /hop15, fifteen
    // requests in all. The reply to /hop15 is the fifteenth redirect and is not followed.
    EXPECT_EQ(server.Requests().size() - before, 15u);
    EXPECT_EQ(server.Requests().back().Target(), "/hop15");
    // The count starts again with each call.
    const HttpResult fresh = Client.GetURL(server.Url("/hop2"));
    EXPECT_EQ(fresh.Error, HttpError::TooManyRedirects);
    // Starting at /hop2, fifteen requests end at /hop16. A count carried over from the call before
    // would have ended this one at once.
    EXPECT_EQ(server.Requests().back().Target(), "/hop16");
}

TEST_F(ClientTest, RedirectMethodsHostsAndCookies) {
    // Names itself in its body, so the result shows which of the two servers answered. It differs
    // from the first one by its port.
    ScriptServer other([](const RecordedRequest& request) {
        return Ok("other " + request.Method() + " " + request.Target());
    });
    const std::string otherUrl = other.Url("/there");
    ScriptServer server([&otherUrl](const RecordedRequest& request) {
        const std::string target = request.Target();
        if (target == "/see-other") {
            return ScriptedReply::Of(HttpReply(303, "", {"Location: /after"}));
        }
        if (target == "/temporary") {
            return ScriptedReply::Of(HttpReply(307, "", {"Location: /after"}));
        }
        if (target == "/away") {
            return ScriptedReply::Of(HttpReply(302, "", {"Location: " + otherUrl}));
        }
        if (target == "/login") {
            return ScriptedReply::Of(
                HttpReply(302, "", {"Set-Cookie: sid=r1; Path=/", "Location: /after"}));
        }
        return Ok(request.Method() + " " + target);
    });
    // Set before the first request, since the login step below depends on its cookie being stored.
    Client.AllowCookies = true;
    const auto lastRequest = [&server] {
        const RecordedRequest request = server.Requests().back();
        return request.Method() + " " + request.Target();
    };
    ASSERT_TRUE(Client.TraceURL(server.Url("/see-other")).Ok());
    EXPECT_EQ(lastRequest(), "GET /after"); // 303: GET
    ASSERT_TRUE(Client.TraceURL(server.Url("/temporary")).Ok());
    EXPECT_EQ(lastRequest(), "TRACE /after");                               // 307 keeps it
    EXPECT_EQ(Client.GetURL(server.Url("/away")).Body, "other GET /there"); // another host
    // A cookie set on a redirect goes with the redirected request and every later one.
    ASSERT_TRUE(Client.GetURL(server.Url("/login")).Ok());
    ASSERT_TRUE(Client.GetURL(server.Url("/file.bin")).Ok());
    const auto requests = server.Requests();
    ASSERT_GE(requests.size(), 2u);
    // The last but one request is /after, reached through the redirect from /login, and the last
    // is /file.bin. The cookie has to be stored before the redirect is followed, or the first of
    // them would go without it.
    EXPECT_NE(requests[requests.size() - 2].Raw.find("\r\nCookie: sid=r1\r\n"), std::string::npos);
    EXPECT_NE(requests.back().Raw.find("\r\nCookie: sid=r1\r\n"), std::string::npos);
    EXPECT_EQ(other.Requests().front().Raw.find("Cookie:"), std::string::npos);
}

TEST_F(ClientTest, HeadReadsNoBodyAndKeepsNoConnection) {
    ScriptServer server([](const RecordedRequest& request) {
        if (request.Target() == "/moved") {
            return ScriptedReply::Of(HttpReply(302, "", {"Location: /list.txt"}));
        }
        if (request.Method() == "HEAD") {
            // A head that announces a body which never comes, then a stray reply-like body
            // some servers send anyway: neither may be read or reach the next request.
            return ScriptedReply::Of(
                "HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\nHTTP/1.1 200 OK\r\n"
                "Content-Length: 5\r\n\r\nstray");
        }
        return Ok("the list");
    });
    // Waiting for the announced 5000 bytes would last until this limit of 5 s. The 4 s bound below
    // tells such a wait from a prompt return.
    Client.Limits.ReadMs = 5000;
    const auto started = std::chrono::steady_clock::now();
    const HttpResult head = Client.HeadURL(server.Url("/moved"));
    ASSERT_TRUE(head.Ok()) << to_string(head.Error);
    EXPECT_EQ(head.Status, 200);
    EXPECT_EQ(head.Body, "");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 4000ms); // never waited for a body
    const HttpResult list = Client.GetURL(server.Url("/list.txt"));
    ASSERT_TRUE(list.Ok()) << to_string(list.Error);
    // Had the stray bytes been read as the next reply, this body would be "stray".
    EXPECT_EQ(list.Body, "the list");

    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 3u);
    // A 302 keeps a HEAD a HEAD; every reply to it costs the connection.
    EXPECT_EQ(requests[0].Raw, ExpectedHead("HEAD", "/moved", Host(server)));
    EXPECT_EQ(requests[1].Raw, ExpectedHead("HEAD", "/list.txt", Host(server)));
    EXPECT_EQ(requests[2].Raw, ExpectedHead("GET", "/list.txt", Host(server)));
    // HEAD /moved used connection 0, so even a redirect with an empty body costs the connection
    // when it answers a HEAD.
    EXPECT_EQ(requests[1].ConnectionIndex, 1);
    EXPECT_EQ(requests[2].ConnectionIndex, 2);
}

TEST_F(ClientTest, ARedirectBodyHasItsOwnShortLimit) {
    ScriptServer server([](const RecordedRequest& request) {
        if (request.Target() == "/slow-redirect") {
            ScriptedReply reply;
            reply.Parts = {"HTTP/1.1 302 Found\r\nLocation: /there\r\nContent-Length: 100\r\n\r\n"
                           "ten bytes.",
                           std::string(90, 'x')};
            reply.PauseBetweenParts = 3s; // far past the redirect body's limit
            return reply;
        }
        return Ok("arrived");
    });
    // Ten of the 100 announced bytes arrive at once and the rest after 3 s. The client gives up on
    // them after 200 ms and still follows the Location, which it already has from the head. The
    // 2500 ms bound lies below the server's pause.
    Client.Limits.RedirectBodyMs = 200;
    const auto started = std::chrono::steady_clock::now();
    const HttpResult result = Client.GetURL(server.Url("/slow-redirect"));
    ASSERT_TRUE(result.Ok()) << to_string(result.Error);
    EXPECT_EQ(result.Body, "arrived");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2500ms); // did not wait for the rest
    EXPECT_EQ(server.ConnectionCount(), 2); // the half-read connection was dropped
}

// The check takes a success without its body: a folder's index, however long, is read and
// dropped as a redirect's body is, and never fills memory or fails the check.
TEST_F(ClientTest, TheCheckPassesWithoutReadingABody) {
    ScriptServer server([](const RecordedRequest&) {
        ScriptedReply reply;
        // Sends 2 MiB of the announced 104857600 bytes, which is 100 MiB, and then falls silent
        // with the connection open.
        reply.Parts = {"HTTP/1.1 200 OK\r\nContent-Length: 104857600\r\n\r\n" +
                       std::string(2 << 20, 'x')};
        reply.Silent = true; // the rest of the 100 MiB never comes
        return reply;
    });
    // Lowers the limit that also ends the reading of this body. ReadMs stays at its default of 60
    // s, so a run below 30 s shows that it was not the one that applied.
    Client.Limits.RedirectBodyMs = 200;
    const auto started = std::chrono::steady_clock::now();
    const HttpResult result = Client.TraceURL(server.Url("/upd"));
    ASSERT_TRUE(result.Ok()) << to_string(result.Error);
    EXPECT_TRUE(result.Body.empty());
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s); // no wait for the silence limit
    // The next request goes on a fresh connection.
    EXPECT_TRUE(Client.TraceURL(server.Url("/upd")).Ok());
    EXPECT_EQ(server.ConnectionCount(), 2);
}

// Tests that lower one limit leave the others at these values, and some of their time bounds are
// chosen against them.
TEST(ClientLimits, TheDefaults) {
    const HttpTimeLimits limits;
    EXPECT_EQ(limits.ConnectMs, 30000);
    EXPECT_EQ(limits.ReadMs, 60000);
    EXPECT_EQ(limits.RedirectBodyMs, 4000);
    EXPECT_EQ(THttpClient().RedirectMaximum, 15);
}

TEST_F(ClientTest, StatusClasses) {
    ScriptServer server([](const RecordedRequest& request) {
        // The path is the status wanted: /404 is answered with a 404.
        const int status = std::stoi(request.Target().substr(1));
        // These two statuses have no body by definition, so they are sent without a length. A
        // client that took the missing length for a body up to the close would wait here, as the
        // connection stays open.
        if (status == 204 || status == 304) {
            return ScriptedReply::Of("HTTP/1.1 " + std::to_string(status) + " X\r\n\r\n");
        }
        return ScriptedReply::Of(HttpReply(status, "page"));
    });
    struct Row {
        int Status;
        bool Ok;
    };
    // A 206 is a part: never the body of a request that asked for none.
    for (const Row row :
         {Row{200, true}, Row{204, true}, Row{206, false}, Row{299, true}, Row{304, false},
          Row{401, false}, Row{404, false}, Row{407, false}, Row{500, false}}) {
        SCOPED_TRACE(row.Status);
        const HttpResult result = Client.GetURL(server.Url("/" + std::to_string(row.Status)));
        EXPECT_EQ(result.Ok(), row.Ok);
        // The server sends "page" with the failures too, but a failed call hands back no body. A
        // 204 is a success and has none.
        EXPECT_EQ(result.Body, row.Ok && row.Status != 204 ? "page" : "");
    }
    // The client is still usable after failures.
    EXPECT_TRUE(Client.GetURL(server.Url("/200")).Ok());
}

TEST_F(ClientTest, BodyForms) {
    // The explicit length keeps the zero byte and what follows it. With the byte 0xff and a line
    // end inside, the body shows that nothing is treated as text.
    const std::string binary("a\0b\xff\r\nc", 7);
    ScriptServer server([&](const RecordedRequest& request) {
        const std::string target = request.Target();
        if (target == "/chunked") {
            // The size 10 is hexadecimal and covers the 16 bytes 0123456789abcdef. The extension
            // and the trailer line are framing and do not reach the body.
            return ScriptedReply::Of(
                "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                "3\r\nabc\r\n10;ext=1\r\n0123456789abcdef\r\n0\r\nX: y\r\n\r\n");
        }
        if (target == "/length") {
            return ScriptedReply::Of(HttpReply(200, binary));
        }
        if (target == "/zero") {
            return ScriptedReply::Of(HttpReply(200, ""));
        }
        if (target == "/close") {
            // Neither a length nor chunks: the close is the regular end of this body. In the reply
            // to /short the same close comes 7 bytes before the announced end and is an error.
            return ScriptedReply::Of("HTTP/1.1 200 OK\r\n\r\nuntil the end", true);
        }
        if (target == "/short") {
            return ScriptedReply::Of("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", true);
        }
        if (target == "/badchunk") {
            return ScriptedReply::Of("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n");
        }
        if (target == "/longline") {
            return ScriptedReply::Of("HTTP/1.1 200 OK\r\nX: " + std::string(16400, 'x') +
                                     "\r\nContent-Length: 0\r\n\r\n");
        }
        return ScriptedReply::Of("", true);
    });
    EXPECT_EQ(Client.GetURL(server.Url("/chunked")).Body, "abc0123456789abcdef");
    EXPECT_EQ(LastLength, -1);
    EXPECT_EQ(Client.GetURL(server.Url("/length")).Body, binary);
    // Removes the counts of the bodies read above. The check that follows shows that an empty body
    // causes no report at all.
    Counts.clear();
    const HttpResult zero = Client.GetURL(server.Url("/zero"));
    EXPECT_TRUE(zero.Ok());
    EXPECT_TRUE(Counts.empty());
    EXPECT_EQ(Client.GetURL(server.Url("/close")).Body, "until the end");
    EXPECT_EQ(Client.GetURL(server.Url("/short")).Error, HttpError::BodyCutShort);
    EXPECT_EQ(Client.GetURL(server.Url("/badchunk")).Error, HttpError::BadChunk);
    EXPECT_EQ(Client.GetURL(server.Url("/longline")).Error, HttpError::HeadLineTooLong);
    EXPECT_EQ(Client.GetURL(server.Url("/nothing")).Error, HttpError::ClosedBeforeStatus);
}

// The full addresses point at a live server, so a client that ignored the scheme would be seen
// there as a connection. The line end in the last one would otherwise start a header of its own in
// the request head.
TEST_F(ClientTest, RefusedUrlsSendNothing) {
    ScriptServer server([](const RecordedRequest&) { return Ok("x"); });
    const std::string port = std::to_string(server.Port());
    for (const std::string& url :
         std::vector<std::string>{"gopher://127.0.0.1:" + port + "/",
                                  "ftp://127.0.0.1:" + port + "/", "127.0.0.1:" + port, "list.txt",
                                  "", "http://127.0.0.1:" + port + "/a\r\nX-Injected: 1"}) {
        SCOPED_TRACE(url);
        EXPECT_FALSE(Client.GetURL(url).Ok());
    }
    EXPECT_EQ(server.ConnectionCount(), 0);
}

TEST_F(ClientTest, SilentServerRunsIntoTheReadLimit) {
    ScriptServer server([](const RecordedRequest&) {
        ScriptedReply reply;
        reply.Silent = true;
        return reply;
    });
    // The server keeps the connection open and says nothing, so only this limit can end the call.
    // The bound of 10 s is wide for slow machines and still far below the default of 60 s.
    Client.Limits.ReadMs = 300;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(Client.GetURL(server.Url("/")).Error, HttpError::ReadTimeout);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
}

TEST_F(ClientTest, HostileServersGetTheDefinedFailure) {
    struct Row {
        const char* Name;
        ScriptedReply Reply;
        HttpError Error;
    };
    // Makes a reply of several pieces with a pause between them, and a close after the last if
    // asked.
    const auto parts = [](std::vector<std::string> pieces, std::chrono::milliseconds pause,
                          bool close) {
        ScriptedReply reply;
        reply.Parts = std::move(pieces);
        reply.PauseBetweenParts = pause;
        reply.CloseAfter = close;
        return reply;
    };
    const std::string ok = "HTTP/1.1 200 OK\r\n";
    // Announces 100 bytes and sends 40, one every 60 ms. No single pause comes near the read limit
    // of 1000 ms, so only the limit on the average speed can end this row.
    std::string drip = ok + "Content-Length: 100\r\n\r\n";
    std::vector<std::string> dripping = {drip};
    for (int i = 0; i < 40; ++i) {
        dripping.emplace_back("d");
    }
    std::vector<std::string> endlessHead = {ok};
    // 6000 lines of 10 + 50 + 2 = 62 bytes make 372000 bytes. The lines are short, so the limit on
    // the whole head is met and not the one on a line.
    for (int i = 0; i < 6000; ++i) {
        endlessHead.emplace_back("X-Filler: " + std::string(50, 'f') + "\r\n");
    }
    std::vector<std::string> interim;
    // The <= sends one interim reply more than the limit allows.
    for (int i = 0; i <= MaxInterimReplies; ++i) {
        interim.emplace_back("HTTP/1.1 100 Continue\r\n\r\n");
    }
    // Each row has one error of its own as the right answer, not just some failure. In the stall
    // the server pauses for 2 s, twice the read limit set below. The huge lengths have to end as
    // cut bodies, which they can only if no memory is reserved for the announced size.
    const Row rows[] = {
        {"body shorter than its length",
         ScriptedReply::Of(ok + "Content-Length: 10\r\n\r\nshort", true), HttpError::BodyCutShort},
        {"stall mid-body", parts({ok + "Content-Length: 10\r\n\r\nhalf", "rest!!"}, 2s, false),
         HttpError::ReadTimeout},
        {"huge Content-Length",
         ScriptedReply::Of(ok + "Content-Length: 999999999999999\r\n\r\nx", true),
         HttpError::BodyCutShort},
        {"huge chunk size",
         ScriptedReply::Of(ok + "Transfer-Encoding: chunked\r\n\r\nfffffffffffff\r\nx", true),
         HttpError::BodyCutShort},
        {"signed chunk size",
         ScriptedReply::Of(ok + "Transfer-Encoding: chunked\r\n\r\n-0\r\n\r\n"),
         HttpError::BadChunk},
        {"chunk data that runs past its size",
         ScriptedReply::Of(ok + "Transfer-Encoding: chunked\r\n\r\n1\r\nab\r\n0\r\n\r\n"),
         HttpError::BadChunk},
        {"unknown transfer coding",
         ScriptedReply::Of(ok + "Transfer-Encoding: gzip\r\n\r\n\x1f\x8b", true),
         HttpError::UnsupportedCoding},
        {"head that never ends", parts(endlessHead, 0ms, false), HttpError::HeadTooLarge},
        {"endless interim replies", parts(interim, 0ms, false), HttpError::TooManyInterimReplies},
        {"a byte now and then", parts(dripping, 60ms, false), HttpError::TooSlow},
    };
    Client.Limits.ReadMs = 1000;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        // A new server for each row, so that no row starts on a connection left over from the one
        // before.
        ScriptServer server([&row](const RecordedRequest&) { return row.Reply; });
        const HttpResult result = Client.GetURL(server.Url("/"));
        EXPECT_EQ(result.Error, row.Error) << to_string(result.Error);
        EXPECT_LE(result.Body.size(), 1u); // memory follows what arrived
    }
}

// The low-speed limit is an average: 700 bytes a second for two seconds brings more than 1 KiB
// in a 2 s window, and still ends the request (1 KiB a second is the least).
TEST_F(ClientTest, ASteadyTrickleBelowTheAverageEnds) {
    ScriptedReply reply;
    reply.Parts = {"HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n"};
    // 70 bytes every 100 ms make about 1400 bytes in 2 s, below the 2 * 1024 = 2048 required. The
    // forty parts last about 4 s, so the server is still sending when the window ends and the
    // error cannot come from silence.
    for (int i = 0; i < 40; ++i) {
        reply.Parts.emplace_back(70, 't');
    }
    reply.PauseBetweenParts = 100ms;
    ScriptServer server([&reply](const RecordedRequest&) { return reply; });
    Client.Limits.ReadMs = 2000;
    const HttpResult result = Client.GetURL(server.Url("/drip"));
    EXPECT_EQ(result.Error, HttpError::TooSlow) << to_string(result.Error);
}

TEST_F(ClientTest, InterimRepliesComeBeforeTheRealOne) {
    ScriptServer server([](const RecordedRequest&) {
        // All three heads arrive in one piece, so each has to be read exactly to its blank line,
        // with the rest kept for the next. The header of the 103 belongs to that interim reply
        // alone.
        return ScriptedReply::Of("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\n"
                                 "Link: </a.css>\r\n\r\n" +
                                 HttpReply(200, "real"));
    });
    const HttpResult result = Client.GetURL(server.Url("/"));
    ASSERT_TRUE(result.Ok());
    EXPECT_EQ(result.Body, "real");
}

TEST_F(ClientTest, ProgressTakes) {
    const std::string body(100000, 'b');
    ScriptServer server([&](const RecordedRequest& request) {
        ScriptedReply reply;
        // Lets the first part arrive by itself, so that the test decides how much of the body is
        // already there when the head is read.
        reply.PauseBetweenParts = 150ms;
        const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n";
        if (request.Target() == "/later") {
            reply.Parts = {head, body};
        } else if (request.Target() == "/withhead") {
            reply.Parts = {head + body.substr(0, 1000), body.substr(1000)};
        } else if (request.Target() == "/whole") {
            reply.Parts = {HttpReply(200, "small")};
        } else {
            // 9c40 is 40000 in hexadecimal, more than one take of 32768 bytes; the second chunk
            // holds the 5 bytes "five!".
            reply.Parts = {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n",
                           "9c40\r\n" + std::string(40000, 'c') + "\r\n5\r\nfive!\r\n0\r\n\r\n"};
        }
        return reply;
    });
    ASSERT_TRUE(Client.GetURL(server.Url("/later")).Ok());
    // The body begins after the head, so it is read in takes of up to 32768 bytes: three full ones
    // make 98304, and the last brings 1696.
    EXPECT_EQ(Counts, (std::vector<std::int64_t>{32768, 65536, 98304, 100000}));
    Counts.clear();
    ASSERT_TRUE(Client.GetURL(server.Url("/withhead")).Ok());
    // The 1000 bytes that came with the head are reported first, as a take of their own. The full
    // takes are added to them: 1000 + 32768 = 33768.
    EXPECT_EQ(Counts, (std::vector<std::int64_t>{1000, 33768, 66536, 99304, 100000}));
    Counts.clear();
    ASSERT_TRUE(Client.GetURL(server.Url("/whole")).Ok());
    // Head and body came together, so the whole body is one take from what was already read.
    EXPECT_EQ(Counts, (std::vector<std::int64_t>{5}));
    Counts.clear();
    const HttpResult chunked = Client.GetURL(server.Url("/chunked"));
    ASSERT_TRUE(chunked.Ok());
    EXPECT_EQ(chunked.Body.size(), 40005u);
    // Counts restart with each chunk; the first take of a chunk is what was already buffered.
    ASSERT_GE(Counts.size(), 3u);
    // The last chunk ends on 5 and not on 40005, while the count before it is the full size of the
    // first chunk.
    EXPECT_EQ(Counts.back(), 5);
    EXPECT_EQ(Counts[Counts.size() - 2], 40000);
}

TEST_F(ClientTest, CookiesComeBack) {
    ScriptServer server([](const RecordedRequest& request) {
        if (request.Target() == "/upd/list.txt") {
            return Ok("list", {"Set-Cookie: sid=42; Path=/upd", "Set-Cookie2: v=\"2\"; Version=1"});
        }
        if (request.Target() == "/fail") {
            // The cookie comes with a failed status, and the request for /upd/b.dll shows that it
            // is stored all the same.
            return ScriptedReply::Of(HttpReply(500, "", {"Set-Cookie: late=1"}));
        }
        return Ok("file");
    });
    ASSERT_TRUE(Client.GetURL(server.Url("/upd/list.txt")).Ok());
    ASSERT_TRUE(Client.GetURL(server.Url("/upd/a.dll")).Ok());
    ASSERT_TRUE(Client.GetURL(server.Url("/other")).Ok());
    ASSERT_FALSE(Client.GetURL(server.Url("/fail")).Ok());
    ASSERT_TRUE(Client.GetURL(server.Url("/upd/b.dll")).Ok());
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 5u);
    // The value from Set-Cookie2 goes back without its quotes, and its Version is not sent along.
    EXPECT_EQ(requests[1].Raw, ExpectedHead("GET", "/upd/a.dll", Host(server), "sid=42; v=2"));
    // /other lies outside /upd, so sid stays behind; v named no path and goes to the whole host.
    EXPECT_EQ(requests[2].Raw, ExpectedHead("GET", "/other", Host(server), "v=2"));
    EXPECT_EQ(requests[4].Raw,
              ExpectedHead("GET", "/upd/b.dll", Host(server), "sid=42; v=2; late=1"));
}

} // namespace
