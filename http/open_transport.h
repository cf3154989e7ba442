#pragma once

#include <memory>
#include <optional>

#include "http/http_error.h"
#include "http/proxy.h"
#include "http/proxy_logon_rounds.h"
#include "http/url.h"
#include "platform/bounded_wait.h"
#include "platform/transport.h"

struct TransportOptions {
    int ConnectTimeoutMs = 30000;
    int ReadTimeoutMs = 60000;
    LogonStarter StartLogon;              // answers a proxy that asks for the user's logon
    std::optional<WaitDeadline> Deadline; // nothing waits past it, the resolution included
};

// Opens a connection for url's scheme, straight or through proxy (for https a CONNECT
// tunnel, TLS to the server inside it); nullptr with error set when it cannot.
[[nodiscard]] std::unique_ptr<Transport> OpenTransport(const Url& url,
                                                       const std::optional<Proxy>& proxy,
                                                       const TransportOptions& options,
                                                       HttpError& error);
