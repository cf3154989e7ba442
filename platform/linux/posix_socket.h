#pragma once

#include "platform/transport.h"

// Waits (poll) for the socket to be ready; false on time-out or error.
[[nodiscard]] bool WaitForSocket(int fd, bool forWriting, int timeoutMs);

// A connected, non-blocking TCP socket.
class TcpTransport final : public Transport {
public:
    explicit TcpTransport(int socketFd) : Fd(socketFd) {}
    ~TcpTransport() override;
    TcpTransport(const TcpTransport&) = delete;
    TcpTransport& operator=(const TcpTransport&) = delete;

    TransportError Send(std::string_view data, int timeoutMs) override;
    ReceiveResult Receive(char* buffer, std::size_t size, int timeoutMs) override;
    bool ClosedWhileIdle() override;

    // Hands the socket to a layer above it (TLS); this object then closes nothing.
    [[nodiscard]] int Release();

private:
    int Fd;
};
