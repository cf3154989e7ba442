#pragma once

#include <winsock2.h>

#include "platform/transport.h"

// Waits (WSAPoll) for the socket to be ready; false on time-out or error.
[[nodiscard]] bool WaitForSocket(SOCKET socket, bool forWriting, int timeoutMs);

// A connected, non-blocking TCP socket.
class WinsockTransport final : public Transport {
public:
    explicit WinsockTransport(SOCKET socket) : Socket(socket) {}
    ~WinsockTransport() override;
    WinsockTransport(const WinsockTransport&) = delete;
    WinsockTransport& operator=(const WinsockTransport&) = delete;

    TransportError Send(std::string_view data, int timeoutMs) override;
    ReceiveResult Receive(char* buffer, std::size_t size, int timeoutMs) override;
    bool ClosedWhileIdle() override;

    [[nodiscard]] SOCKET Handle() const { return Socket; }

private:
    SOCKET Socket;
};
