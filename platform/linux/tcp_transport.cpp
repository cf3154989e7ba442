/*
 * Opens TCP connections and moves bytes over them under time limits. ConnectTcp resolves the host,
 * tries the found addresses in order until one connects, and hands that socket to a TcpTransport,
 * which owns it until it is destroyed or Release is called. Sockets are non-blocking from
 * creation, so an operation is tried first and WaitForSocket polls only when the kernel cannot go
 * on at once. Failures come back as a TransportError with its system cause.
 */
#include "platform/tcp_transport.h"
#include "platform/linux/posix_socket.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// True means only that the next call on fd will not block: poll also reports errors and hang-ups
// nobody asked for, and the caller learns of those from its own connect check, send or recv.
bool WaitForSocket(int fd, bool forWriting, int timeoutMs) {
    pollfd entry{fd, static_cast<short>(forWriting ? POLLOUT : POLLIN), 0};
    while (true) {
        const int ready = poll(&entry, 1, timeoutMs);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        return ready > 0;
    }
}

namespace {

// Gives a connected socket the caller must close, or -1 with error set and nothing left open.
int ConnectOne(const addrinfo& address, int timeoutMs, TransportError& error) {
    const int fd = socket(address.ai_family, address.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                          address.ai_protocol);
    if (fd < 0) {
        error = {TransportError::ConnectFailed, LastSystemCause()};
        return -1;
    }
    if (connect(fd, address.ai_addr, address.ai_addrlen) != 0) {
        // EINPROGRESS is the usual answer of a non-blocking connect: the attempt goes on in the
        // background.
        if (errno != EINPROGRESS) {
            // The cause is taken before close, which may overwrite errno.
            error = {TransportError::ConnectFailed, LastSystemCause()};
            close(fd);
            return -1;
        }
        if (!WaitForSocket(fd, true, timeoutMs)) {
            error = {TransportError::ConnectTimeout, ErrnoCause(ETIMEDOUT)};
            close(fd);
            return -1;
        }
        int socketError = 0;
        socklen_t length = sizeof socketError;
        // Becoming writable says that the attempt ended, not how. A refused port passes the wait
        // above and shows up here as ECONNREFUSED in socketError.
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &socketError, &length) != 0) {
            socketError = errno;
        }
        if (socketError != 0) {
            error = {TransportError::ConnectFailed, ErrnoCause(socketError)};
            close(fd);
            return -1;
        }
    }
    // The request head goes out in one write; waiting for more would only delay it.
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

} // namespace

namespace {

// What the lookup thread brings back. Found is a list that must be freed once, by whoever ends up
// with the result.
struct Resolved {
    int Code = 0;
    SystemCause Cause; // for EAI_SYSTEM, errno as the resolving thread had it
    addrinfo* Found = nullptr;
};

// An address written in digits needs no lookup, so no thread either (a child process after a
// fork, as a test's, may not start one).
addrinfo* NumericAddress(const std::string& name, std::uint16_t port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    // With AI_NUMERICHOST a host name fails here without any query; that is no error yet, only the
    // sign that Resolve has to look it up.
    if (getaddrinfo(name.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) {
        return nullptr;
    }
    return found;
}

// getaddrinfo takes no time limit: it runs on a thread of its own, abandoned when it takes
// longer than timeoutMs (it then frees what it found by itself).
addrinfo* Resolve(const std::string& name, std::uint16_t port, int timeoutMs,
                  TransportError& error) {
    if (addrinfo* numeric = NumericAddress(name, port)) {
        return numeric;
    }
    // The lambda holds its own copies of name and port, as its thread may outlive this call.
    const std::optional<Resolved> resolved = CallWithin<Resolved>(
        timeoutMs,
        [name, service = std::to_string(port)] {
            addrinfo hints{};
            hints.ai_family = AF_UNSPEC;
            hints.ai_socktype = SOCK_STREAM;
            Resolved result;
            result.Code = getaddrinfo(name.c_str(), service.c_str(), &hints, &result.Found);
            if (result.Code == EAI_SYSTEM) {
                // errno belongs to the thread, so it has to be read here and carried over.
                result.Cause = LastSystemCause();
            }
            return result;
        },
        [](Resolved& late) {
            if (late.Found != nullptr) {
                freeaddrinfo(late.Found);
            }
        });
    if (!resolved) {
        error = {TransportError::ResolveFailed, ErrnoCause(ETIMEDOUT)};
        return nullptr;
    }
    if (resolved->Code != 0 || resolved->Found == nullptr) {
        if (resolved->Found != nullptr) {
            freeaddrinfo(resolved->Found);
        }
        error = {TransportError::ResolveFailed,
                 resolved->Code == EAI_SYSTEM ? resolved->Cause
                                              : SystemCause{CauseSource::Resolver, resolved->Code,
                                                            gai_strerror(resolved->Code)}};
        return nullptr;
    }
    return resolved->Found;
}

} // namespace

std::unique_ptr<Transport> ConnectTcp(const std::string& host, std::uint16_t port, int timeoutMs,
                                      TransportError& error, std::optional<WaitDeadline> deadline) {
    std::string name = host;
    if (name.size() > 2 && name.front() == '[' && name.back() == ']') {
        name = name.substr(1, name.size() - 2);
    }
    addrinfo* found = Resolve(name, port, WaitBound(timeoutMs, deadline), error);
    if (found == nullptr) {
        return nullptr;
    }
    int fd = -1;
    // Stands until ConnectOne reports something more exact; when every address fails, the error of
    // the last one tried is what the caller sees.
    error = TransportError::ConnectFailed;
    for (const addrinfo* address = found; address != nullptr && fd < 0;
         address = address->ai_next) {
        const int bound = WaitBound(timeoutMs, deadline);
        // No time left: stop here rather than start on another address.
        if (bound == 0) {
            error = {TransportError::ConnectTimeout, ErrnoCause(ETIMEDOUT)};
            break;
        }
        fd = ConnectOne(*address, bound, error);
    }
    // Only now, since address pointed into this list during the loop.
    freeaddrinfo(found);
    if (fd < 0) {
        return nullptr;
    }
    // An earlier address may have failed and left its error behind.
    error = TransportError::None;
    return std::make_unique<TcpTransport>(fd);
}

TcpTransport::~TcpTransport() {
    if (Fd >= 0) {
        close(Fd);
    }
}

// Fd becomes -1, which the destructor skips; from here on the caller must close the socket.
int TcpTransport::Release() {
    const int fd = Fd;
    Fd = -1;
    return fd;
}

// timeoutMs bounds each wait, not the whole call. If 4 of 10 bytes go out, the loop goes on with
// the other 6; after an error, some of data may already have been sent.
TransportError TcpTransport::Send(std::string_view data, int timeoutMs) {
    while (!data.empty()) {
        // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE,
        // which by default ends the process; so it is a plain EPIPE.
        const ssize_t sent = send(Fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (sent > 0) {
            data.remove_prefix(static_cast<std::size_t>(sent));
            continue;
        }
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!WaitForSocket(Fd, true, timeoutMs)) {
                return {TransportError::SendFailed, ErrnoCause(ETIMEDOUT)};
            }
            continue;
        }
        return {TransportError::SendFailed, LastSystemCause()};
    }
    return TransportError::None;
}

ReceiveResult TcpTransport::Receive(char* buffer, std::size_t size, int timeoutMs) {
    while (true) {
        const ssize_t got = recv(Fd, buffer, size, 0);
        // Zero is passed on as success: the peer has closed its side in order.
        if (got >= 0) {
            return {static_cast<std::size_t>(got), TransportError::None};
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            return {0, {TransportError::ReceiveFailed, LastSystemCause()}};
        }
        if (!WaitForSocket(Fd, false, timeoutMs)) {
            return {0, {TransportError::ReadTimeout, ErrnoCause(ETIMEDOUT)}};
        }
    }
}

bool TcpTransport::ClosedWhileIdle() {
    char probe = 0;
    // MSG_PEEK leaves a waiting byte in place. An open, quiet connection answers EAGAIN, the one
    // result that lets it count as usable.
    const ssize_t got = recv(Fd, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
    if (got == 0) {
        return true;
    }
    // Unasked data on an idle connection is as unusable as a closed one.
    return got > 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
}
