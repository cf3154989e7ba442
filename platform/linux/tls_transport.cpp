/*
 * Runs TLS over a connected TCP socket with OpenSSL. StartTls takes the socket out of a
 * TcpTransport, sets up certificate and name checks, completes the handshake and wraps the result
 * in a TlsTransport; a TlsSession owns the socket and the OpenSSL objects throughout. Since the
 * socket is non-blocking, the handshake, reads and writes share one pattern: clear the error
 * queue, make the call, ask SSL_get_error what it needs, wait for that and repeat.
 */
#include "platform/tls_transport.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/linux/broken_pipe_guard.h"
#include "platform/linux/posix_socket.h"

namespace {

using Clock = std::chrono::steady_clock;

// Takes an IPv6 address without its brackets. The buffer has room for the longer of the two forms,
// and what is written to it is not used.
bool IsIpAddress(const std::string& host) {
    unsigned char buffer[sizeof(in6_addr)];
    return inet_pton(AF_INET, host.c_str(), buffer) == 1 ||
           inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

int RemainingMs(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // Never negative, because poll takes a negative time-out as no limit at all. Past the deadline
    // it gives 0, which still lets poll report a socket that is ready now.
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Waits for what OpenSSL asked for; false on time-out.
bool WaitFor(int fd, int sslError, int timeoutMs) {
    // The direction comes from OpenSSL, not from the caller's operation: a read can need to write
    // first, and a write to read.
    return WaitForSocket(fd, sslError == SSL_ERROR_WANT_WRITE, timeoutMs);
}

// Owns all three from the moment each is set, so any early return in StartTls cleans up whatever
// exists by then. The socket is closed last because SSL_shutdown still writes to it.
struct TlsSession {
    int Fd = -1;
    SSL_CTX* Context = nullptr;
    SSL* Connection = nullptr;

    ~TlsSession() {
        if (Connection != nullptr) {
            const BrokenPipeGuard guard;
            SSL_shutdown(Connection); // best effort: the socket is non-blocking
            SSL_free(Connection);
        }
        if (Context != nullptr) {
            SSL_CTX_free(Context);
        }
        if (Fd >= 0) {
            close(Fd);
        }
    }
};

class TlsTransport final : public Transport {
public:
    explicit TlsTransport(std::unique_ptr<TlsSession> session) : State(std::move(session)) {}

    TransportError Send(std::string_view data, int timeoutMs) override;
    ReceiveResult Receive(char* buffer, std::size_t size, int timeoutMs) override;
    bool ClosedWhileIdle() override;

private:
    std::unique_ptr<TlsSession> State;
};

// What OpenSSL says went wrong: a refused certificate by its verify result, else the first
// error of its queue.
SystemCause TlsCause(const SSL* connection) {
    // Send and Receive pass null to skip the verdict, which the handshake has already settled. The
    // queue is only peeked at, and its first error belongs to the failed call because callers
    // clear the queue beforehand.
    if (connection != nullptr) {
        if (const long verdict = SSL_get_verify_result(connection); verdict != X509_V_OK) {
            return {CauseSource::TlsVerify, verdict, X509_verify_cert_error_string(verdict)};
        }
    }
    if (const unsigned long code = ERR_peek_error(); code != 0) {
        char text[256] = {};
        ERR_error_string_n(code, text, sizeof text);
        return {CauseSource::TlsLibrary, static_cast<std::int64_t>(code), text};
    }
    return LastSystemCause();
}

} // namespace

// Consumes tcp whatever the outcome: on failure the connection is gone too, and the caller has to
// connect anew.
std::unique_ptr<Transport> StartTls(std::unique_ptr<Transport> tcp, const std::string& host,
                                    int timeoutMs, TransportError& error) {
    auto* socket = dynamic_cast<TcpTransport*>(tcp.get());
    if (socket == nullptr) {
        error = TransportError::TlsFailed;
        return nullptr;
    }
    const int socketFd = socket->Release();
    // Released above, so destroying the old transport leaves the socket open.
    tcp.reset();
    auto session = std::make_unique<TlsSession>();
    session->Fd = socketFd;
    // The answer for each setup failure below; the handshake adds a cause or replaces it.
    error = {TransportError::TlsFailed, {}};
    session->Context = SSL_CTX_new(TLS_client_method());
    if (session->Context == nullptr ||
        SSL_CTX_set_min_proto_version(session->Context, TLS1_2_VERSION) != 1 ||
        SSL_CTX_set_default_verify_paths(session->Context) != 1) {
        return nullptr;
    }
    // On a client this makes the handshake itself fail when the certificate is refused.
    SSL_CTX_set_verify(session->Context, SSL_VERIFY_PEER, nullptr);
    // A server asking to renegotiate could present another certificate mid-stream; none may.
    SSL_CTX_set_options(session->Context, SSL_OP_NO_RENEGOTIATION);
    session->Connection = SSL_new(session->Context);
    if (session->Connection == nullptr || SSL_set_fd(session->Connection, socketFd) != 1) {
        return nullptr;
    }
    std::string name = host;
    if (name.size() > 2 && name.front() == '[' && name.back() == ']') {
        name = name.substr(1, name.size() - 2);
    }
    // An address is matched against the IP addresses in the certificate, and no server name is
    // sent, as that TLS extension carries host names only.
    if (IsIpAddress(name)) {
        X509_VERIFY_PARAM* parameters = SSL_get0_param(session->Connection);
        if (X509_VERIFY_PARAM_set1_ip_asc(parameters, name.c_str()) != 1) {
            return nullptr;
        }
    } else {
        // Two separate uses of the name: this one tells the server which certificate to present,
        // while SSL_set1_host makes verification compare the certificate with it. The flag between
        // them refuses patterns such as "w*.example.com" but still accepts "*.example.com".
        SSL_set_tlsext_host_name(session->Connection, name.c_str());
        SSL_set_hostflags(session->Connection, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        if (SSL_set1_host(session->Connection, name.c_str()) != 1) {
            return nullptr;
        }
    }
    // One deadline for the whole handshake, which may take several waits.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
        // SSL_get_error also looks at this thread's error queue, so an old entry left there could
        // make a mere wish to wait look like a failure.
        ERR_clear_error();
        const int result = [&] {
            const BrokenPipeGuard guard;
            return SSL_connect(session->Connection);
        }();
        if (result == 1) {
            break;
        }
        const int sslError = SSL_get_error(session->Connection, result);
        if (sslError != SSL_ERROR_WANT_READ && sslError != SSL_ERROR_WANT_WRITE) {
            error.Cause = TlsCause(session->Connection);
            return nullptr;
        }
        if (!WaitFor(socketFd, sslError, RemainingMs(deadline))) {
            error = {TransportError::ConnectTimeout, ErrnoCause(ETIMEDOUT)};
            return nullptr;
        }
    }
    if (SSL_get_verify_result(session->Connection) != X509_V_OK) {
        error.Cause = TlsCause(session->Connection);
        return nullptr;
    }
    error = TransportError::None;
    return std::make_unique<TlsTransport>(std::move(session));
}

// After a wait the loop repeats SSL_write with the same pointer and length, as OpenSSL requires of
// a retried write; data moves on only when bytes were accepted. timeoutMs applies to each wait.
TransportError TlsTransport::Send(std::string_view data, int timeoutMs) {
    while (!data.empty()) {
        ERR_clear_error();
        const int sent = [&] {
            const BrokenPipeGuard guard;
            // The length parameter is an int, so one call is given at most 1 GiB: 2.5 GiB would go
            // as 1, 1 and 0.5.
            return SSL_write(State->Connection, data.data(),
                             static_cast<int>(std::min<std::size_t>(data.size(), 1 << 30)));
        }();
        if (sent > 0) {
            data.remove_prefix(static_cast<std::size_t>(sent));
            continue;
        }
        const int sslError = SSL_get_error(State->Connection, sent);
        if ((sslError != SSL_ERROR_WANT_READ && sslError != SSL_ERROR_WANT_WRITE) ||
            !WaitFor(State->Fd, sslError, timeoutMs)) {
            return {TransportError::SendFailed, TlsCause(nullptr)};
        }
    }
    return TransportError::None;
}

ReceiveResult TlsTransport::Receive(char* buffer, std::size_t size, int timeoutMs) {
    // One bound for the call: a record dripped a byte at a time must not stretch it.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
        ERR_clear_error();
        const int got = [&] {
            const BrokenPipeGuard guard; // a read may answer the peer (a key update, an alert)
            return SSL_read(State->Connection, buffer,
                            static_cast<int>(std::min<std::size_t>(size, 1 << 30)));
        }();
        if (got > 0) {
            return {static_cast<std::size_t>(got), TransportError::None};
        }
        const int sslError = SSL_get_error(State->Connection, got);
        // The peer sent close_notify: a proper end, told as zero bytes without error, just as
        // TcpTransport::Receive does.
        if (sslError == SSL_ERROR_ZERO_RETURN) {
            return {0, TransportError::None};
        }
        // An end without close_notify is no proper end: anyone on the path could have cut
        // a body that runs until the close.
        if (sslError == SSL_ERROR_SYSCALL && ERR_peek_error() == 0) {
            return {0, TransportError::CutShort};
        }
        // The same cut as above in its other form: depending on its release, OpenSSL reports a
        // missing close_notify as a bare system error or as this reason code.
        if (sslError == SSL_ERROR_SSL &&
            ERR_GET_REASON(ERR_peek_error()) == SSL_R_UNEXPECTED_EOF_WHILE_READING) {
            return {0, TransportError::CutShort};
        }
        if (sslError != SSL_ERROR_WANT_READ && sslError != SSL_ERROR_WANT_WRITE) {
            return {0, {TransportError::ReceiveFailed, TlsCause(nullptr)}};
        }
        if (!WaitFor(State->Fd, sslError, RemainingMs(deadline))) {
            return {0, {TransportError::ReadTimeout, ErrnoCause(ETIMEDOUT)}};
        }
    }
}

bool TlsTransport::ClosedWhileIdle() {
    // Bytes OpenSSL has already decrypted are no longer in the socket, so the peek below would
    // miss them.
    if (SSL_pending(State->Connection) > 0) {
        return true;
    }
    char probe = 0;
    const ssize_t got = recv(State->Fd, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
    // Anything arriving unasked on an idle TLS connection (a close alert, a ticket) makes it
    // unsafe to reuse without reading it first; a fresh connection is the plain answer.
    return got >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
}
