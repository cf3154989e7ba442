#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "platform/system_cause.h"

// Why a connection could not be opened or used.
enum class TransportErrorKind {
    None,
    ResolveFailed,
    ConnectFailed,
    ConnectTimeout, // also a TLS handshake that did not finish in time
    TlsFailed,      // handshake, certificate or name check failed
    SendFailed,
    ReceiveFailed,
    ReadTimeout,
    CutShort, // the stream ended without TLS's close_notify: someone may have cut it
};

// A transport failure: its kind, and the system's code and text behind it when it gave one.
struct TransportError : CausedFailure<TransportErrorKind> {
    using enum TransportErrorKind;
    using CausedFailure::CausedFailure;
};

struct ReceiveResult {
    std::size_t Bytes = 0; // 0 with no error: the peer closed the connection
    TransportError Error = TransportError::None;
};

// One open connection to a server: plain TCP, or TLS over it.
class Transport {
public:
    virtual ~Transport() = default;
    // Writes everything; each wait for the socket is bounded by timeoutMs.
    [[nodiscard]] virtual TransportError Send(std::string_view data, int timeoutMs) = 0;
    // Waits at most timeoutMs for data, then reads what is there, up to size bytes.
    [[nodiscard]] virtual ReceiveResult Receive(char* buffer, std::size_t size, int timeoutMs) = 0;
    // True when the server has closed (or broken) the connection while it sat idle.
    [[nodiscard]] virtual bool ClosedWhileIdle() = 0;
};
