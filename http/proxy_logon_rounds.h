#pragma once

#include <functional>
#include <memory>
#include <string>

#include "http/connection.h"
#include "http/http_error.h"
#include "http/reply_head.h"
#include "platform/proxy_logon.h"

// Starts the user's logon for a scheme ("Negotiate" or "NTLM") with a proxy host; a seam so
// that the rounds can be tested without a domain.
using LogonStarter =
    std::function<std::unique_ptr<ProxyLogon>(const std::string& scheme, const std::string& host)>;

// Rounds a proxy may ask for before it has to say yes or no (Negotiate needs one or two,
// NTLM two).
inline constexpr int MaxLogonRounds = 4;

// One request to a proxy as the logon rounds send it again.
struct ProxyRequest {
    // The request head with this Proxy-Authorization value ("" for none).
    std::function<std::string(const std::string& authorization)> HeadWith;
    // A new connection to the proxy, when it closed the one that brought the first 407.
    std::function<HttpError(std::unique_ptr<Connection>& link)> Reconnect;
    std::string ProxyHost;
    int TimeoutMs = 60000;
    int DropBodyMs = 4000;         // all the time a refusal's body may take to be read and dropped
    bool RepliesHaveBodies = true; // false for HEAD: a 407 to it has no body to drop
};

// head is the proxy's 407 on link. When it offers Negotiate or NTLM and start gives a logon,
// the request goes again with the logon's tokens, every round on one connection, and head
// ends as the proxy's last answer; a 407 that offers neither is left as it is. Only the proxy
// ever sees the tokens.
[[nodiscard]] HttpError AnswerProxyLogon(std::unique_ptr<Connection>& link,
                                         const ProxyRequest& request, const LogonStarter& start,
                                         ReplyHead& head);
