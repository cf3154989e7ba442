#pragma once

#include <memory>
#include <optional>

#include "http/http_error.h"
#include "http/proxy.h"
#include "http/url.h"
#include "platform/transport.h"

// Opens a connection for url's scheme, straight or through proxy (for https a CONNECT
// tunnel, TLS to the server inside it); nullptr with error set when it cannot.
[[nodiscard]] std::unique_ptr<Transport> OpenTransport(const Url& url,
                                                       const std::optional<Proxy>& proxy,
                                                       int connectTimeoutMs, int readTimeoutMs,
                                                       HttpError& error);
