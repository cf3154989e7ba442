#pragma once

#include <memory>
#include <string>

#include "http/transport.h"

// TLS 1.2 or newer over a connected socket, through OpenSSL. The server's chain is verified
// against the system's trusted certificates (SSL_CERT_FILE and SSL_CERT_DIR are honoured) and
// its name checked against host; there is no way to turn either check off.
class TlsTransport final : public Transport {
public:
    // Takes the socket; nullptr with error set when the handshake or a check fails, or does
    // not finish within timeoutMs.
    [[nodiscard]] static std::unique_ptr<TlsTransport>
    Handshake(int socketFd, const std::string& host, int timeoutMs, HttpError& error);
    ~TlsTransport() override;
    TlsTransport(const TlsTransport&) = delete;
    TlsTransport& operator=(const TlsTransport&) = delete;

    HttpError Send(std::string_view data, int timeoutMs) override;
    ReceiveResult Receive(char* buffer, std::size_t size, int timeoutMs) override;
    bool ClosedWhileIdle() override;

private:
    struct Session;
    explicit TlsTransport(std::unique_ptr<Session> session);
    std::unique_ptr<Session> State;
};
