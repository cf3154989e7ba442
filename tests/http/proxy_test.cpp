// Choosing a proxy, and the exact bytes a proxy sees.
#include <gtest/gtest.h>

#include <tuple>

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
          {"", "http://intranet/", false}}) {
        SCOPED_TRACE(std::string(bypass) + " / " + url);
        EXPECT_EQ(SystemBypasses(bypass, At(url)), expected);
    }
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

} // namespace
