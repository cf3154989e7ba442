// Choosing a proxy, and the exact bytes a proxy sees.
#include <gtest/gtest.h>

#include <chrono>
#include <tuple>

#include "encoding/base64.h"
#include "http/auth_challenge.h"
#include "http/http_client.h"
#include "http/proxy.h"
#include "tools/script_server.h"

namespace {

Url At(const char* text) {
    return *ParseUrl(text);
}

TEST(Proxy, SettingsThatCanAndCannotBeUsed) {
    struct Row {
        const char* Text;
        const char* Host; // nullptr: not usable
        std::uint16_t Port;
        const char* Authorization;
    };
    const Row rows[] = {
        {"http://proxy.corp:3128", "proxy.corp", 3128, ""},
        {"proxy.corp:8080", "proxy.corp", 8080, ""},
        {"http://proxy.corp", "proxy.corp", 1080, ""},
        {"http://alice:s3cret@10.0.0.1:3128/", "10.0.0.1", 3128, "Basic YWxpY2U6czNjcmV0"},
        {"http://a%40b:p%3Aw@p:1", "p", 1, "Basic YUBiOnA6dw=="},
        {"socks5://proxy.corp:1080", nullptr, 0, ""},
        {"https://proxy.corp:443", nullptr, 0, ""},
        {"http://:3128", nullptr, 0, ""},
        {"http://proxy.corp:99999", nullptr, 0, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Text);
        const std::optional<Proxy> proxy = ParseProxy(row.Text);
        ASSERT_EQ(proxy.has_value(), row.Host != nullptr);
        if (proxy) {
            EXPECT_EQ(proxy->Host, row.Host);
            EXPECT_EQ(proxy->Port, row.Port);
            EXPECT_EQ(proxy->Authorization, row.Authorization);
        }
    }
    const ProxyChoice choice = ChooseProxies({"socks5://x:1", "http://p:3128", "", std::nullopt});
    EXPECT_EQ(choice.Unusable, (std::vector<std::string>{"socks5://x:1"}));
    // An unusable setting is named without its user and password.
    const ProxyChoice secret =
        ChooseProxies({"http://alice:S3cretPw@host:99999", "http://al:p/w@host:0", "",
                       SystemProxySetting{"http=u:pw@:1;https=v:pw2@", "", false, ""}});
    EXPECT_EQ(secret.Unusable,
              (std::vector<std::string>{"http=:1;https=", "http://host:99999", "http://host:0"}));
    EXPECT_EQ(ChooseProxies({"socks5://bob:pw@x:1", "", "", std::nullopt}).Unusable,
              (std::vector<std::string>{"socks5://x:1"}));
    // A password with '=' or '@' in it leaves nothing behind either.
    EXPECT_EQ(WithoutUserInfo("alice:p=w@host:0"), "host:0");
    EXPECT_EQ(WithoutUserInfo("http=u:p@a:tp=u:p@a8"), "http=a8");
    EXPECT_FALSE(choice.For(At("http://a/")));
    EXPECT_EQ(choice.For(At("https://a/"))->Host, "p");
}

TEST(Proxy, NoProxyMatching) {
    struct Row {
        const char* NoProxy;
        const char* Url;
        bool Bypass;
    };
    const Row rows[] = {
        {"*", "http://any.host/", true},
        {"example.com", "http://example.com/", true},
        {"example.com", "http://a.b.example.com/", true},
        {".example.com", "http://example.com/", true},
        {".example.com", "http://x.example.com/", true},
        {"example.com", "http://badexample.com/", false},
        {"EXAMPLE.com", "http://Example.COM/", true},
        {"10.0.0.1", "http://10.0.0.1:8080/", true},
        {"10.0.0.1", "http://10.0.0.12/", false},
        {"localhost, 127.0.0.1 ,::1", "http://127.0.0.1/", true},
        {"[::1]", "http://[::1]/", true},
        {"example.com:8080", "http://example.com:8080/", true},
        {"example.com:8080", "http://example.com/", false},
        {"[::1]:80", "http://[::1]/", true},
        {"", "http://example.com/", false},
        {",, ,", "http://example.com/", false},
        // An address matches only itself: never as a suffix, nor by one.
        {"0.0.1", "http://127.0.0.1/", false},
        {".0.0.1", "http://127.0.0.1/", false},
        {"10.0.0.1", "http://x.10.0.0.1/", false},
        {"0.1", "http://10.0.0.1/", false},
        {"1", "http://10.0.0.1/", false},
        {"::1", "http://[0::1]/", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.NoProxy) + " / " + row.Url);
        EXPECT_EQ(BypassesProxy(row.NoProxy, At(row.Url)), row.Bypass);
    }
}

TEST(Proxy, TheSystemSettingComesFirst) {
    EXPECT_EQ(StaticProxyFor("proxy.corp:8080", "https")->Port, 8080);
    EXPECT_EQ(StaticProxyFor("http=a:1;https=b:2", "https")->Host, "b");
    EXPECT_EQ(StaticProxyFor("http=a:1;https=b:2", "http")->Host, "a");
    EXPECT_FALSE(StaticProxyFor("http=a:1", "https"));
    EXPECT_FALSE(StaticProxyFor("socks=s:1080", "http"));
    for (const auto& [bypass, url, expected] :
         {std::tuple{"<local>", "http://intranet/", true},
          {"<local>", "http://a.b/", false},
          {"*.corp.example;10.*", "http://x.CORP.example/", true},
          {"*.corp.example;10.*", "http://10.1.2.3/", true},
          {"*.corp.example;10.*", "http://corp.example/", false},
          {"a*b*c", "http://axxbyyc/", true},
          {"a*b*c", "http://axxbyy/", false},
          {"*x", "http://xax/", true},
          {"", "http://intranet/", false}}) {
        SCOPED_TRACE(std::string(bypass) + " / " + url);
        EXPECT_EQ(SystemBypasses(bypass, At(url)), expected);
    }
    // Many stars cost no more than a few: the match never backtracks without end.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(SystemBypasses(std::string(60, '*') + "y",
                                At(("http://" + std::string(200, 'a') + "/").c_str())));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    SystemProxySetting system;
    system.StaticProxies = "http=sys:3128";
    system.Bypass = "*.local.example";
    const ProxyChoice choice = ChooseProxies({"http://env:1", "http://env:2", "", system});
    EXPECT_EQ(choice.For(At("http://updates.example/"))->Host, "sys");
    EXPECT_FALSE(choice.For(At("http://a.local.example/")));
    EXPECT_EQ(choice.For(At("https://updates.example/"))->Host, "env"); // none named for https
    system.StaticProxies = "socks=s:1080";
    EXPECT_EQ(ChooseProxies({"", "", "", system}).Unusable,
              (std::vector<std::string>{"socks=s:1080"}));
}

TEST(Proxy, RequestHeadInAbsoluteForm) {
    Proxy proxy;
    proxy.Host = "p";
    proxy.Authorization = "Basic YWxpY2U6czNjcmV0";
    const std::string tail = "Accept: text/html, */*\r\nAccept-Encoding: identity\r\n"
                             "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n";
    EXPECT_EQ(BuildRequestHead("GET", At("http://h:81/upd/list.txt"), "a=1", &proxy),
              "GET http://h:81/upd/list.txt HTTP/1.1\r\nHost: h:81\r\n" + tail +
                  "Proxy-Authorization: Basic YWxpY2U6czNjcmV0\r\nCookie: a=1\r\n\r\n");
    proxy.Authorization.clear();
    EXPECT_EQ(BuildRequestHead("TRACE", At("http://h/upd"), "", &proxy),
              "TRACE http://h/upd HTTP/1.1\r\nHost: h\r\n" + tail + "\r\n");
    // Without a proxy not a byte changes.
    EXPECT_EQ(BuildRequestHead("TRACE", At("http://h/upd"), ""),
              "TRACE /upd HTTP/1.1\r\nHost: h\r\n" + tail + "\r\n");
}

// A scripted proxy: it answers itself and records exactly what the client sent it.
TEST(Proxy, WhatTheProxySeesAndItsRefusals) {
    ScriptServer proxy([](const RecordedRequest& request) {
        if (request.Method() == "CONNECT") {
            return ScriptedReply::Of(
                HttpReply(407, "", {"Proxy-Authenticate: Basic realm=\"corp\""}), true);
        }
        if (request.Raw.find("Proxy-Authorization:") == std::string::npos) {
            return ScriptedReply::Of(HttpReply(407, ""));
        }
        return ScriptedReply::Of(HttpReply(200, "via proxy"));
    });
    const std::string address = "127.0.0.1:" + std::to_string(proxy.Port());
    THttpClient client;
    client.Proxies =
        ChooseProxies({"http://alice:s3cret@" + address, "http://" + address, "", std::nullopt});
    const HttpResult plain = client.GetURL("http://server.example/upd/list.txt");
    ASSERT_TRUE(plain.Ok()) << to_string(plain.Error);
    EXPECT_EQ(plain.Body, "via proxy");
    EXPECT_EQ(client.GetURL("https://server.example:8443/upd/list.txt").Error,
              HttpError::ProxyRefused);
    client.Proxies = ChooseProxies({"http://" + address, "", "", std::nullopt});
    EXPECT_EQ(client.GetURL("http://server.example/x").Error, HttpError::ProxyRefused);
    const auto requests = proxy.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].Raw.substr(0, requests[0].Raw.find("\r\n")),
              "GET http://server.example/upd/list.txt HTTP/1.1");
    EXPECT_NE(requests[0].Raw.find("\r\nProxy-Authorization: Basic YWxpY2U6czNjcmV0\r\n"),
              std::string::npos);
    // The tunnel request names the server; the credentials of the http proxy are not sent to
    // the https one.
    EXPECT_EQ(requests[1].Raw,
              "CONNECT server.example:8443 HTTP/1.1\r\nHost: server.example:8443\r\n\r\n");
}

TEST(ProxyLogon, ChallengesAndTokens) {
    using namespace std::string_literals;
    for (const auto& [bytes, text] : {std::pair{""s, ""},
                                      {"a"s, "YQ=="},
                                      {"ab"s, "YWI="},
                                      {"abc"s, "YWJj"},
                                      {"\xff\x00"s, "/wA="}}) {
        EXPECT_EQ(Base64(bytes), text);
        EXPECT_EQ(FromBase64(text), bytes);
    }
    for (const char* bad : {"YQ=", "Y===", "YQ==YQ==", "Y Q=", "YQ=a", "****", "YR=="}) {
        EXPECT_FALSE(FromBase64(bad)) << bad;
    }
    struct Row {
        std::vector<std::string> Headers;
        std::vector<std::string> Schemes; // in the order tried
        std::optional<std::string> Token; // of the first one's challenge
    };
    const Row rows[] = {
        {{"Basic realm=\"corp, main\"", "NTLM"}, {"NTLM"}, ""},
        {{"NTLM, Negotiate"}, {"Negotiate", "NTLM"}, ""},
        {{"negotiate YWJj"}, {"Negotiate"}, "abc"},
        {{"Basic realm=\"a\", charset=\"UTF-8\", NTLM YQ=="}, {"NTLM"}, "a"},
        {{"NTLM not-base64"}, {"NTLM"}, std::nullopt},
        {{"Basic realm=\"NTLM\""}, {}, std::nullopt},
        {{"NTLMv2"}, {}, std::nullopt},
        {{}, {}, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Headers.empty() ? "(none)" : row.Headers.back());
        const std::vector<AuthChallenge> challenges = ParseChallenges(row.Headers);
        EXPECT_EQ(LogonSchemesOffered(challenges), row.Schemes);
        EXPECT_EQ(LogonToken(challenges, row.Schemes.empty() ? "" : row.Schemes[0]), row.Token);
    }
}

// Stands in for the system's logon: "hello" first, then "answer:" and the challenge. Its
// Negotiate fails at once, as it does off a domain.
class ScriptedLogon final : public ProxyLogon {
public:
    explicit ScriptedLogon(bool works) : Works(works) {}
    std::optional<std::string> Answer(std::string_view challenge) override {
        if (!Works) {
            return std::nullopt;
        }
        return challenge.empty() ? std::string("hello") : "answer:" + std::string(challenge);
    }

private:
    bool Works;
};

struct LogonCalls {
    std::vector<std::string> Started; // "scheme@host"
    LogonStarter Starter() {
        return [this](const std::string& scheme, const std::string& host) {
            Started.push_back(scheme + "@" + host);
            return std::make_unique<ScriptedLogon>(scheme == "NTLM");
        };
    }
};

std::string AuthorizationOf(const RecordedRequest& request) {
    const std::string name = "\r\nProxy-Authorization: ";
    const std::size_t at = request.Raw.find(name);
    return at == std::string::npos
               ? ""
               : request.Raw.substr(at + name.size(),
                                    request.Raw.find("\r\n", at + 2) - at - name.size());
}

enum class FirstRefusal { KeepsAlive, SaysClose, ClosesSilently };

// A proxy that asks for an NTLM-style logon: a bare offer, a challenge for the first token,
// and yes for the answer to that challenge.
ReplyScript LogonProxy(FirstRefusal close = FirstRefusal::KeepsAlive) {
    return [close](const RecordedRequest& request) {
        const std::string authorization = AuthorizationOf(request);
        const bool tunnel = request.Method() == "CONNECT";
        if (authorization.empty()) {
            std::vector<std::string> headers = {"Proxy-Authenticate: Basic realm=\"corp\"",
                                                "Proxy-Authenticate: NTLM",
                                                "Proxy-Authenticate: Negotiate"};
            if (close == FirstRefusal::SaysClose) {
                headers.emplace_back("Connection: close");
            }
            return ScriptedReply::Of(HttpReply(407, "who are you?", headers),
                                     close != FirstRefusal::KeepsAlive);
        }
        if (authorization == "NTLM " + Base64("hello")) {
            return ScriptedReply::Of(
                HttpReply(407, "", {"Proxy-Authenticate: NTLM " + Base64("chal\x01\x02")}));
        }
        if (authorization == "NTLM " + Base64("answer:chal\x01\x02")) {
            // A tunnel is granted and then cut: TLS fails, which shows the tunnel was opened
            // (and that a peer hanging up in the handshake does not end the program).
            return tunnel ? ScriptedReply::Of("HTTP/1.1 200 Connection established\r\n\r\n", true)
                          : ScriptedReply::Of(HttpReply(200, "let in"));
        }
        return ScriptedReply::Of(HttpReply(403, "wrong"));
    };
}

TEST(ProxyLogon, RoundsOnOneConnectionForRequestsAndTunnels) {
    for (const FirstRefusal close :
         {FirstRefusal::KeepsAlive, FirstRefusal::SaysClose, FirstRefusal::ClosesSilently}) {
        SCOPED_TRACE(static_cast<int>(close));
        ScriptServer proxy(LogonProxy(close));
        const std::string address = "http://127.0.0.1:" + std::to_string(proxy.Port());
        LogonCalls logon;
        THttpClient client;
        client.StartLogon = logon.Starter();
        client.Limits.ConnectMs = 5000;
        client.Proxies = ChooseProxies({address, address, "", std::nullopt});
        const HttpResult plain = client.GetURL("http://server.example/upd/list.txt");
        ASSERT_TRUE(plain.Ok()) << to_string(plain.Error);
        EXPECT_EQ(plain.Body, "let in");
        EXPECT_EQ(client.GetURL("https://server.example/upd/list.txt").Error, HttpError::TlsFailed);
        // Negotiate is tried first and fails, as off a domain; NTLM then answers.
        const std::string negotiate = "Negotiate@127.0.0.1";
        const std::string ntlm = "NTLM@127.0.0.1";
        EXPECT_EQ(logon.Started, (std::vector{negotiate, ntlm, negotiate, ntlm}));

        const auto requests = proxy.Requests();
        ASSERT_EQ(requests.size(), 6u);
        for (std::size_t i : {0u, 3u}) {
            // Offer, first token, answer; the last two on one connection.
            EXPECT_EQ(AuthorizationOf(requests[i]), "");
            EXPECT_EQ(AuthorizationOf(requests[i + 1]), "NTLM aGVsbG8=");
            EXPECT_EQ(AuthorizationOf(requests[i + 2]), "NTLM " + Base64("answer:chal\x01\x02"));
            EXPECT_EQ(requests[i + 1].ConnectionIndex, requests[i + 2].ConnectionIndex);
            EXPECT_EQ(requests[i].ConnectionIndex == requests[i + 1].ConnectionIndex,
                      close == FirstRefusal::KeepsAlive);
        }
        EXPECT_EQ(requests[2].Raw, "GET http://server.example/upd/list.txt HTTP/1.1\r\n"
                                   "Host: server.example\r\n"
                                   "Accept: text/html, */*\r\nAccept-Encoding: identity\r\n"
                                   "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"
                                   "Proxy-Authorization: NTLM " +
                                       Base64("answer:chal\x01\x02") + "\r\n\r\n");
        EXPECT_EQ(requests[5].Raw, "CONNECT server.example:443 HTTP/1.1\r\n"
                                   "Host: server.example:443\r\n"
                                   "Proxy-Authorization: NTLM " +
                                       Base64("answer:chal\x01\x02") + "\r\n\r\n");
    }
}

// A first refusal whose body never ends (a flood, or a drip) costs only its connection: the
// first token goes on a new one.
TEST(ProxyLogon, ARefusalsBodyIsBoundedInSizeAndTime) {
    struct Row {
        const char* Name;
        std::string Piece;
        std::chrono::milliseconds Pause;
    };
    const Row rows[] = {{"flood", std::string(64 * 1024, 'x'), std::chrono::milliseconds(1)},
                        {"drip", "x", std::chrono::milliseconds(50)}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        const ReplyScript logonProxy = LogonProxy();
        ScriptServer proxy([&](const RecordedRequest& request) {
            if (!AuthorizationOf(request).empty()) {
                return logonProxy(request);
            }
            ScriptedReply endless;
            endless.Parts = {"HTTP/1.1 407 Who\r\nProxy-Authenticate: NTLM\r\n"
                             "Content-Length: 1000000000\r\n\r\n"};
            endless.Parts.insert(endless.Parts.end(), 100, row.Piece);
            endless.PauseBetweenParts = row.Pause;
            return endless;
        });
        LogonCalls logon;
        THttpClient client;
        client.StartLogon = logon.Starter();
        client.Limits.RedirectBodyMs = 300;
        const std::string address = "http://127.0.0.1:" + std::to_string(proxy.Port());
        client.Proxies = ChooseProxies({address, "", "", std::nullopt});
        const auto started = std::chrono::steady_clock::now();
        const HttpResult result = client.GetURL("http://server.example/x");
        ASSERT_TRUE(result.Ok()) << to_string(result.Error);
        EXPECT_EQ(result.Body, "let in");
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(4000));
        const auto requests = proxy.Requests();
        ASSERT_EQ(requests.size(), 3u);
        EXPECT_NE(requests[0].ConnectionIndex, requests[1].ConnectionIndex);
    }
}

TEST(ProxyLogon, RefusalsEndTheRequest) {
    struct Row {
        const char* Name;
        ReplyScript Script;
        bool CanLogOn;    // the system gives a logon
        std::size_t Sent; // requests the proxy sees
    };
    const ScriptedReply endlessChallenge =
        ScriptedReply::Of(HttpReply(407, "", {"Proxy-Authenticate: NTLM YWJj"}));
    const Row rows[] = {
        {"the system gives no logon", LogonProxy(), false, 1},
        {"a challenge every round", [&](const RecordedRequest&) { return endlessChallenge; }, true,
         1 + MaxLogonRounds},
        {"the challenge closes the connection",
         [](const RecordedRequest& request) {
             return ScriptedReply::Of(
                 HttpReply(407, "", {"Proxy-Authenticate: NTLM " + Base64("c")}),
                 !AuthorizationOf(request).empty());
         },
         true, 2},
        {"only Basic offered",
         [](const RecordedRequest&) {
             return ScriptedReply::Of(
                 HttpReply(407, "", {"Proxy-Authenticate: Basic realm=\"x\""}));
         },
         true, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        ScriptServer proxy(row.Script);
        const std::string address = "http://127.0.0.1:" + std::to_string(proxy.Port());
        LogonCalls logon;
        THttpClient client;
        client.StartLogon =
            row.CanLogOn ? logon.Starter() : [](const std::string&, const std::string&) {
                return std::unique_ptr<ProxyLogon>();
            };
        client.Proxies = ChooseProxies({address, "", "", std::nullopt});
        EXPECT_EQ(client.GetURL("http://server.example/x").Error, HttpError::ProxyRefused);
        EXPECT_EQ(proxy.Requests().size(), row.Sent);
    }
}

} // namespace
