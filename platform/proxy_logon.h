#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

// One logon handshake with a proxy in the logged-on user's name (Windows: SSPI with the
// user's own credentials; no password is ever stored or asked for).
class ProxyLogon {
public:
    virtual ~ProxyLogon() = default;

    // The next token to send, given the proxy's challenge (empty for the first one); nullopt
    // when the handshake cannot go on.
    [[nodiscard]] virtual std::optional<std::string> Answer(std::string_view challenge) = 0;
};

// scheme is "Negotiate" or "NTLM". nullptr when this system cannot answer it for the user
// (Linux has no system logon to offer).
[[nodiscard]] std::unique_ptr<ProxyLogon> StartProxyLogon(const std::string& scheme,
                                                          const std::string& proxyHost);
