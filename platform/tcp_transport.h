#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/transport.h"

// Resolves host (a dotted address, or one in brackets, is used directly) and connects, the
// connect bounded by timeoutMs. nullptr with error set when no address could be reached.
[[nodiscard]] std::unique_ptr<Transport> ConnectTcp(const std::string& host, std::uint16_t port,
                                                    int timeoutMs, TransportError& error);
