#pragma once

#include <memory>
#include <string>

#include "platform/transport.h"

// TLS 1.2 or newer over a connection that ConnectTcp opened. The server's chain is verified
// against the system's trusted certificates and its name checked against host; there is no
// way to turn either check off. Takes the connection; nullptr with error set when the
// handshake or a check fails, or does not finish within timeoutMs.
[[nodiscard]] std::unique_ptr<Transport> StartTls(std::unique_ptr<Transport> tcp,
                                                  const std::string& host, int timeoutMs,
                                                  TransportError& error);
