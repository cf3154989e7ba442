#pragma once

// The few socket calls the test server needs, on both systems (tools only: the program's
// own code goes through the platform layer).
#include <cstddef>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>

using SocketHandle = SOCKET;
inline constexpr SocketHandle NoSocket = INVALID_SOCKET;

inline bool StartSockets() {
    static const bool started = [] {
        WSADATA data{};
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}
inline int PollReadable(SocketHandle socket, int timeoutMs) {
    WSAPOLLFD entry{};
    entry.fd = socket;
    entry.events = POLLRDNORM;
    return WSAPoll(&entry, 1, timeoutMs);
}
inline bool Interrupted() {
    return false;
}
inline long ReceiveSome(SocketHandle socket, char* buffer, std::size_t size) {
    return recv(socket, buffer, static_cast<int>(size), 0);
}
inline long SendSome(SocketHandle socket, const char* data, std::size_t size) {
    return send(socket, data, static_cast<int>(size), 0);
}
inline void CloseSocket(SocketHandle socket) {
    closesocket(socket);
}
inline void ShutdownWrite(SocketHandle socket) {
    shutdown(socket, SD_SEND);
}
// The close that follows sends a reset rather than an orderly end.
inline void ResetOnClose(SocketHandle socket) {
    const linger immediate{1, 0};
    setsockopt(socket, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&immediate),
               sizeof immediate);
}
inline SocketHandle AcceptOne(SocketHandle listener) {
    return accept(listener, nullptr, nullptr);
}
inline SocketHandle NewStreamSocket() {
    return WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
}
#else
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using SocketHandle = int;
inline constexpr SocketHandle NoSocket = -1;

inline bool StartSockets() {
    return true;
}
inline int PollReadable(SocketHandle socket, int timeoutMs) {
    pollfd entry{socket, POLLIN, 0};
    return poll(&entry, 1, timeoutMs);
}
inline bool Interrupted() {
    return errno == EINTR;
}
inline long ReceiveSome(SocketHandle socket, char* buffer, std::size_t size) {
    return recv(socket, buffer, size, 0);
}
inline long SendSome(SocketHandle socket, const char* data, std::size_t size) {
    return send(socket, data, size, MSG_NOSIGNAL);
}
inline void CloseSocket(SocketHandle socket) {
    close(socket);
}
inline void ShutdownWrite(SocketHandle socket) {
    shutdown(socket, SHUT_WR);
}
// The close that follows sends a reset rather than an orderly end.
inline void ResetOnClose(SocketHandle socket) {
    const linger immediate{1, 0};
    setsockopt(socket, SOL_SOCKET, SO_LINGER, &immediate, sizeof immediate);
}
inline SocketHandle AcceptOne(SocketHandle listener) {
    return accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
}
inline SocketHandle NewStreamSocket() {
    return socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
}
#endif
