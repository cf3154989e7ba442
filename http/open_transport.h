#pragma once

#include <memory>

#include "http/http_error.h"
#include "http/url.h"
#include "platform/transport.h"

// Opens a connection for url's scheme; nullptr with error set when it cannot.
[[nodiscard]] std::unique_ptr<Transport> OpenTransport(const Url& url, int connectTimeoutMs,
                                                       HttpError& error);
