#include "platform/tcp_transport.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>

#include "platform/windows/windows_cause.h"
#include "platform/windows/winsock_transport.h"

namespace {

// Winsock is started once for the life of the process.
bool StartWinsock() {
    // The static runs its initialiser once, even with several threads, so a failed start is not
    // tried again.
    static const bool started = [] {
        WSADATA data{};
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

SystemCause SocketCause() {
    return WindowsCause(static_cast<std::uint32_t>(WSAGetLastError()));
}

// Reads the thread's last socket error, so it must directly follow the failed call.
bool WouldBlock() {
    const int error = WSAGetLastError();
    return error == WSAEWOULDBLOCK || error == WSAEINPROGRESS;
}

// select() also reports a refused connect, which WSAPoll on some Windows 10 builds never does.
bool WaitForConnect(SOCKET socket, int timeoutMs) {
    fd_set writable;
    fd_set failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(socket, &writable);
    FD_SET(socket, &failed);
    // A limit of 2500 ms becomes 2 s and 500000 µs.
    timeval limit{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    // True means that the attempt has ended, well or badly; the caller reads SO_ERROR to tell
    // which.
    return select(0, nullptr, &writable, &failed, &limit) > 0;
}

// Gives a connected, non-blocking socket that the caller owns, or INVALID_SOCKET with error filled
// in and the socket closed.
SOCKET ConnectOne(const addrinfo& address, int timeoutMs, TransportError& error) {
    const SOCKET socket = WSASocketW(address.ai_family, address.ai_socktype, address.ai_protocol,
                                     nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (socket == INVALID_SOCKET) {
        error = {TransportError::ConnectFailed, SocketCause()};
        return INVALID_SOCKET;
    }
    u_long nonBlocking = 1;
    // Set before connect, which would otherwise block for as long as the system likes, whatever
    // timeoutMs says.
    ioctlsocket(socket, FIONBIO, &nonBlocking);
    if (connect(socket, address.ai_addr, static_cast<int>(address.ai_addrlen)) != 0) {
        if (!WouldBlock()) {
            // The cause is read before closesocket, which may change the last error.
            error = {TransportError::ConnectFailed, SocketCause()};
            closesocket(socket);
            return INVALID_SOCKET;
        }
        if (!WaitForConnect(socket, timeoutMs)) {
            error = {TransportError::ConnectTimeout, WindowsCause(WSAETIMEDOUT)};
            closesocket(socket);
            return INVALID_SOCKET;
        }
        int socketError = 0;
        int length = sizeof socketError;
        if (getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&socketError),
                       &length) != 0) {
            socketError = WSAGetLastError();
        }
        if (socketError != 0) {
            error = {TransportError::ConnectFailed,
                     WindowsCause(static_cast<std::uint32_t>(socketError))};
            closesocket(socket);
            return INVALID_SOCKET;
        }
    }
    // The request head goes out in one write; waiting for more would only delay it.
    const BOOL on = TRUE;
    setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    return socket;
}

} // namespace

bool WaitForSocket(SOCKET socket, bool forWriting, int timeoutMs) {
    WSAPOLLFD entry{};
    entry.fd = socket;
    entry.events = static_cast<SHORT>(forWriting ? POLLWRNORM : POLLRDNORM);
    const int ready = WSAPoll(&entry, 1, timeoutMs);
    // A refused connect shows as an error or hang-up, which the caller's next call reports.
    return ready > 0;
}

namespace {

struct Resolved {
    int Code = 0;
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
    const std::optional<Resolved> resolved = CallWithin<Resolved>(
        timeoutMs,
        [name, service = std::to_string(port)] {
            addrinfo hints{};
            hints.ai_family = AF_UNSPEC;
            hints.ai_socktype = SOCK_STREAM;
            hints.ai_protocol = IPPROTO_TCP;
            Resolved result;
            result.Code = getaddrinfo(name.c_str(), service.c_str(), &hints, &result.Found);
            return result;
        },
        [](Resolved& late) {
            if (late.Found != nullptr) {
                freeaddrinfo(late.Found);
            }
        });
    if (!resolved) {
        error = {TransportError::ResolveFailed, WindowsCause(WSAETIMEDOUT)};
        return nullptr;
    }
    if (resolved->Code != 0 || resolved->Found == nullptr) {
        if (resolved->Found != nullptr) {
            freeaddrinfo(resolved->Found);
        }
        error = {TransportError::ResolveFailed,
                 WindowsCause(static_cast<std::uint32_t>(resolved->Code))};
        return nullptr;
    }
    return resolved->Found;
}

} // namespace

std::unique_ptr<Transport> ConnectTcp(const std::string& host, std::uint16_t port, int timeoutMs,
                                      TransportError& error, std::optional<WaitDeadline> deadline) {
    if (!StartWinsock()) {
        error = {TransportError::ConnectFailed, SocketCause()};
        return nullptr;
    }
    std::string name = host;
    if (name.size() > 2 && name.front() == '[' && name.back() == ']') {
        name = name.substr(1, name.size() - 2);
    }
    addrinfo* found = Resolve(name, port, WaitBound(timeoutMs, deadline), error);
    if (found == nullptr) {
        return nullptr;
    }
    SOCKET socket = INVALID_SOCKET;
    error = TransportError::ConnectFailed;
    for (const addrinfo* address = found; address != nullptr && socket == INVALID_SOCKET;
         address = address->ai_next) {
        const int bound = WaitBound(timeoutMs, deadline);
        if (bound == 0) {
            error = {TransportError::ConnectTimeout, WindowsCause(WSAETIMEDOUT)};
            break;
        }
        socket = ConnectOne(*address, bound, error);
    }
    freeaddrinfo(found);
    if (socket == INVALID_SOCKET) {
        return nullptr;
    }
    error = TransportError::None;
    return std::make_unique<WinsockTransport>(socket);
}

WinsockTransport::~WinsockTransport() {
    closesocket(Socket);
}

// timeoutMs limits a single wait, not the whole call, and part of the data may already be sent
// when an error comes back.
TransportError WinsockTransport::Send(std::string_view data, int timeoutMs) {
    while (!data.empty()) {
        // The cap of 1 GiB keeps the size within int; the loop sends the rest.
        const int chunk = static_cast<int>(std::min<std::size_t>(data.size(), 1 << 30));
        const int sent = send(Socket, data.data(), chunk, 0);
        if (sent > 0) {
            data.remove_prefix(static_cast<std::size_t>(sent));
            continue;
        }
        if (sent == SOCKET_ERROR && WouldBlock()) {
            if (!WaitForSocket(Socket, true, timeoutMs)) {
                return {TransportError::SendFailed, WindowsCause(WSAETIMEDOUT)};
            }
            continue;
        }
        return {TransportError::SendFailed, SocketCause()};
    }
    return TransportError::None;
}

ReceiveResult WinsockTransport::Receive(char* buffer, std::size_t size, int timeoutMs) {
    while (true) {
        const int got =
            recv(Socket, buffer, static_cast<int>(std::min<std::size_t>(size, 1 << 30)), 0);
        // For a non-zero size, 0 bytes without an error means that the other side closed its end
        // of the stream.
        if (got >= 0) {
            return {static_cast<std::size_t>(got), TransportError::None};
        }
        if (!WouldBlock()) {
            return {0, {TransportError::ReceiveFailed, SocketCause()}};
        }
        if (!WaitForSocket(Socket, false, timeoutMs)) {
            return {0, {TransportError::ReadTimeout, WindowsCause(WSAETIMEDOUT)}};
        }
    }
}

bool WinsockTransport::ClosedWhileIdle() {
    char probe = 0;
    // The peek leaves a waiting byte in place, and the non-blocking socket answers at once. A
    // quiet, open connection fails with WSAEWOULDBLOCK, which makes the result false.
    const int got = recv(Socket, &probe, 1, MSG_PEEK);
    if (got == 0) {
        return true;
    }
    // Unasked data on an idle connection is as unusable as a closed one.
    return got > 0 || !WouldBlock();
}
