#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "http/http_error.h"

struct ReceiveResult {
    std::size_t Bytes = 0; // 0 with no error: the peer closed the connection
    HttpError Error = HttpError::None;
};

// One open connection to a server: plain TCP, or TLS over it.
class Transport {
public:
    virtual ~Transport() = default;
    // Writes everything; each wait for the socket is bounded by timeoutMs.
    [[nodiscard]] virtual HttpError Send(std::string_view data, int timeoutMs) = 0;
    // Waits at most timeoutMs for data, then reads what is there, up to size bytes.
    [[nodiscard]] virtual ReceiveResult Receive(char* buffer, std::size_t size, int timeoutMs) = 0;
    // True when the server has closed (or broken) the connection while it sat idle.
    [[nodiscard]] virtual bool ClosedWhileIdle() = 0;
};

// Waits (poll) for the socket to be ready; false on time-out or error.
[[nodiscard]] bool WaitForSocket(int fd, bool forWriting, int timeoutMs);

// Resolves host (a dotted address is used directly) and connects, the connect bounded by
// timeoutMs. Returns the connected socket or -1 with error set.
[[nodiscard]] int ConnectTcp(const std::string& host, std::uint16_t port, int timeoutMs,
                             HttpError& error);

class TcpTransport final : public Transport {
public:
    explicit TcpTransport(int socketFd) : Fd(socketFd) {}
    ~TcpTransport() override;
    TcpTransport(const TcpTransport&) = delete;
    TcpTransport& operator=(const TcpTransport&) = delete;

    HttpError Send(std::string_view data, int timeoutMs) override;
    ReceiveResult Receive(char* buffer, std::size_t size, int timeoutMs) override;
    bool ClosedWhileIdle() override;

private:
    int Fd;
};
