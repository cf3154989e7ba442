#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/bounded_wait.h"
#include "platform/transport.h"

// Resolves host (a dotted address, or one in brackets, is used directly) and connects. The
// resolution and each address's connect are each bounded by timeoutMs, and none runs past
// deadline when one is given. nullptr with error set when no address could be reached (a
// resolution that ran out of time: ResolveFailed with the system's time-out code).
[[nodiscard]] std::unique_ptr<Transport>
ConnectTcp(const std::string& host, std::uint16_t port, int timeoutMs, TransportError& error,
           std::optional<WaitDeadline> deadline = std::nullopt);
