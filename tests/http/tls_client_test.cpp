/*
 * Runs the HTTP client against scripted servers in the same process, over TLS with certificates
 * from a test authority. The fixture makes that authority trusted and turns redirects on; each
 * test then starts the servers it needs and compares the client's result with the requests the
 * servers recorded. That second view matters where nothing may be sent, as after a failed
 * handshake or a refused redirect. Where one server's handler refers to another, the server
 * referred to is declared first, so it is destroyed last.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "http/http_client.h"
#include "tests/support/test_authority.h"
#include "tools/script_server.h"

namespace {

using namespace std::chrono_literals;

// Puts the method and target into the body, so a test can tell from the result alone which request
// was answered.
ScriptedReply Echo(const RecordedRequest& request) {
    return ScriptedReply::Of(HttpReply(200, request.Method() + " " + request.Target()));
}

TlsIdentity Good() {
    return {TestAuthority().GoodCertificate, TestAuthority().GoodKey};
}

class TlsClientTest : public testing::Test {
protected:
    THttpClient Client;
    void SetUp() override {
        // OpenSSL takes its default trusted authorities from this variable, so it must be set
        // before the first handshake. It applies to the whole process and stays set after the
        // test.
        setenv("SSL_CERT_FILE", TestAuthority().AuthorityFile.c_str(), 1);
        Client.HandleRedirects = true;
    }
};

TEST_F(TlsClientTest, SameBytesOverTlsOnOneConnection) {
    ScriptServer server(Echo, Good());
    ASSERT_EQ(server.Url("/").substr(0, 8), "https://");
    const HttpResult trace = Client.TraceURL(server.Url("/upd"));
    ASSERT_TRUE(trace.Ok()) << to_string(trace.Error);
    EXPECT_TRUE(trace.Body.empty()); // the check's body is read and dropped
    const HttpResult list = Client.GetURL(server.Url("/upd/list.txt"));
    ASSERT_TRUE(list.Ok());
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].Method() + " " + requests[0].Target(), "TRACE /upd");
    EXPECT_EQ(requests[1].Raw,
              "GET /upd/list.txt HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.Port()) +
                  "\r\nAccept: text/html, */*\r\nAccept-Encoding: identity\r\n"
                  "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n\r\n");
    // Reusing the connection works only if the TRACE reply was read to its end; leftover bytes
    // would be taken for the start of the next reply.
    EXPECT_EQ(server.ConnectionCount(), 1);
    // A name instead of the address: checked against the certificate's DNS name.
    const std::string byName =
        "https://localhost:" + std::to_string(server.Port()) + "/upd/list.txt";
    // Comes after the connection count is checked, since another host name may need a connection
    // of its own.
    EXPECT_TRUE(Client.GetURL(byName).Ok());
}

TEST_F(TlsClientTest, ABodyUntilCloseNeedsAProperTlsEnd) {
    ScriptServer server(
        [](const RecordedRequest& request) {
            // With neither a length nor chunks, only the end of the connection marks the end of
            // the body. Both targets send the same bytes and differ just in how the connection
            // ends.
            ScriptedReply reply = ScriptedReply::Of("HTTP/1.1 200 OK\r\n\r\nwhole body?");
            reply.CutAfter = request.Target() == "/cut";
            reply.CloseAfter = !reply.CutAfter;
            return reply;
        },
        Good());
    const HttpResult proper = Client.GetURL(server.Url("/closed"));
    ASSERT_TRUE(proper.Ok()) << to_string(proper.Error);
    EXPECT_EQ(proper.Body, "whole body?");
    // Without TLS's closing alert, a finished body looks the same as one cut off on the way, so it
    // must be reported as cut short, not as success.
    EXPECT_EQ(Client.GetURL(server.Url("/cut")).Error, HttpError::BodyCutShort);
}

// A server that asks to renegotiate mid-body could present another certificate then: the
// client refuses, and the body never completes.
TEST_F(TlsClientTest, ARenegotiationMidBodyIsRefused) {
    ScriptServer server(
        [](const RecordedRequest&) {
            ScriptedReply reply;
            reply.Parts = {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nfirst", "second"};
            reply.RenegotiateAfterFirstPart = true;
            return reply;
        },
        {TestAuthority().GoodCertificate, TestAuthority().GoodKey, true});
    // Bounds the wait for the rest of the body, so the test ends even if nothing more arrives.
    Client.Limits.ReadMs = 5000;
    const HttpResult result = Client.GetURL(server.Url("/x"));
    EXPECT_FALSE(result.Ok());
    EXPECT_EQ(server.Requests().size(), 1u);
}

TEST_F(TlsClientTest, HostLineFollowsThePortText) {
    EXPECT_NE(BuildRequestHead("GET", *ParseUrl("https://h/x"), "").find("\r\nHost: h\r\n"),
              std::string::npos);
    EXPECT_NE(BuildRequestHead("GET", *ParseUrl("HTTPS://h:443/x"), "").find("\r\nHost: h:443\r\n"),
              std::string::npos);
}

TEST_F(TlsClientTest, BadCertificatesFailBeforeAnyRequest) {
    for (const BadIdentity& bad : BadIdentities()) {
        SCOPED_TRACE(bad.Why);
        const TlsIdentity identity{bad.CertificateFile, bad.KeyFile};
        ScriptServer server(Echo, identity);
        EXPECT_EQ(Client.TraceURL(server.Url("/upd")).Error, HttpError::TlsFailed);
        // The handshake fails before the request head is written, so neither the target nor a
        // cookie reaches a server that did not prove who it is.
        EXPECT_TRUE(server.Requests().empty());
    }
}

TEST_F(TlsClientTest, NeverFromHttpsBackToHttp) {
    ScriptServer plain(Echo);
    ScriptServer secure(
        [&](const RecordedRequest& request) {
            if (request.Target() == "/down") {
                return ScriptedReply::Of(HttpReply(302, "", {"Location: " + plain.Url("/x")}));
            }
            return Echo(request);
        },
        Good());
    ScriptServer upgrade([&](const RecordedRequest&) {
        return ScriptedReply::Of(HttpReply(301, "", {"Location: " + secure.Url("/up")}));
    });
    EXPECT_EQ(Client.GetURL(secure.Url("/down")).Error, HttpError::InsecureRedirect);
    // The redirect is refused before anything is sent to its target, not after a reply has come
    // back.
    EXPECT_TRUE(plain.Requests().empty());
    const HttpResult up = Client.GetURL(upgrade.Url("/start"));
    ASSERT_TRUE(up.Ok());
    // The upgrade server only redirects, so this body shows that the client followed the 301 from
    // http to https and that the secure server answered.
    EXPECT_EQ(up.Body, "GET /up");
}

TEST_F(TlsClientTest, SecureCookiesStayOnTls) {
    ScriptServer plain(Echo);
    ScriptServer secure(
        [](const RecordedRequest& request) {
            if (request.Target() == "/login") {
                return ScriptedReply::Of(
                    HttpReply(200, "", {"Set-Cookie: s=1; Secure", "Set-Cookie: p=2"}));
            }
            return Echo(request);
        },
        Good());
    // The login comes first because its reply fills the client's cookie store, which the next two
    // requests draw on.
    ASSERT_TRUE(Client.GetURL(secure.Url("/login")).Ok());
    ASSERT_TRUE(Client.GetURL(secure.Url("/again")).Ok());
    ASSERT_TRUE(Client.GetURL(plain.Url("/clear")).Ok());
    EXPECT_NE(secure.Requests().back().Raw.find("\r\nCookie: s=1; p=2\r\n"), std::string::npos);
    // Cookies are not kept apart by port, so both servers on the same address share them. Only the
    // Secure attribute holds s=1 back here.
    EXPECT_NE(plain.Requests().back().Raw.find("\r\nCookie: p=2\r\n"), std::string::npos);
}

TEST_F(TlsClientTest, StalledHandshakeRunsIntoTheConnectLimit) {
    ScriptServer silent(Echo); // plain: it waits for a request head that never comes
    Client.Limits.ConnectMs = 300;
    const auto started = std::chrono::steady_clock::now();
    // The URL is written by hand because the server's own would not begin with https. The TCP
    // connection succeeds and the handshake then stalls, which shows that ConnectMs covers both.
    const HttpResult result =
        Client.GetURL("https://127.0.0.1:" + std::to_string(silent.Port()) + "/");
    EXPECT_EQ(result.Error, HttpError::ConnectTimeout);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
}

} // namespace
