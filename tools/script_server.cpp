#include "tools/script_server.h"

#include <stdexcept>

#include "tools/server_socket.h"

#ifdef CORVANE_SERVER_TLS
#include <openssl/ssl.h>
#else
struct SSL; // no TLS in this build: the stream is always plain
#endif

namespace {

// How often blocked loops look at the stop flag.
constexpr int StopCheckMs = 20;

// Returns true only when there is something to read. A timeout or an interrupted poll goes round
// again, and a stop or a real error gives false.
bool WaitReadable(SocketHandle fd, const std::atomic<bool>& stop) {
    while (!stop.load()) {
        const int ready = PollReadable(fd, StopCheckMs);
        if (ready > 0) {
            return true;
        }
        if (ready < 0 && !Interrupted()) {
            return false;
        }
    }
    return false;
}

// A send may take only part of the data, say 10 of 25 bytes, so the loop goes on from there. A
// stop halfway returns false.
bool SendAll(SocketHandle fd, const std::string& data, const std::atomic<bool>& stop) {
    std::size_t sent = 0;
    while (sent < data.size() && !stop.load()) {
        const long step = SendSome(fd, data.data() + sent, data.size() - sent);
        if (step < 0 && Interrupted()) {
            continue;
        }
        if (step <= 0) {
            return false;
        }
        sent += static_cast<std::size_t>(step);
    }
    return sent == data.size();
}

// A status not listed still gets a well-formed line, such as "HTTP/1.1 503 Status".
const char* ReasonOf(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 304:
        return "Not Modified";
    case 307:
        return "Temporary Redirect";
    case 401:
        return "Unauthorized";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

} // namespace

// One accepted connection, plain or TLS.
class ServerStream {
public:
    // Takes over both fd and tls and releases them in the destructor; a null tls means a plain
    // connection.
    ServerStream(SocketHandle fd, SSL* tls) : Fd(fd), Tls(tls) {}
    ~ServerStream() {
#ifdef CORVANE_SERVER_TLS
        if (Tls != nullptr) {
            // The close_notify needs the socket, so it goes out before the session is freed and
            // the socket closed.
            SSL_shutdown(Tls);
            SSL_free(Tls);
        }
#endif
        CloseSocket(Fd);
    }
    // A copy would release the same socket and session twice.
    ServerStream(const ServerStream&) = delete;
    ServerStream& operator=(const ServerStream&) = delete;

    // >0 bytes, 0 closed, -1 error or stop.
    long Read(char* buffer, std::size_t size, const std::atomic<bool>& stop) {
#ifdef CORVANE_SERVER_TLS
        if (Tls != nullptr) {
            // Bytes that OpenSSL has already decrypted no longer make the socket readable, so
            // waiting without this test could hang with data at hand.
            if (SSL_pending(Tls) == 0 && !WaitReadable(Fd, stop)) {
                return -1;
            }
            const int got = SSL_read(Tls, buffer, static_cast<int>(size));
            // Only a close_notify from the client counts as an orderly close (0); other failures
            // give -1.
            return got > 0 ? got : (SSL_get_error(Tls, got) == SSL_ERROR_ZERO_RETURN ? 0 : -1);
        }
#endif
        if (!WaitReadable(Fd, stop)) {
            return -1;
        }
        return ReceiveSome(Fd, buffer, size);
    }

    bool Write(const std::string& data, const std::atomic<bool>& stop) {
        if (Tls == nullptr) {
            return SendAll(Fd, data, stop);
        }
#ifdef CORVANE_SERVER_TLS
        std::size_t sent = 0;
        while (sent < data.size() && !stop.load()) {
            // Pieces of at most 1 MiB fit the int that SSL_write takes and let a stop be noticed
            // between them.
            const int step =
                SSL_write(Tls, data.data() + sent,
                          static_cast<int>(std::min<std::size_t>(data.size() - sent, 1 << 20)));
            if (step <= 0) {
                return false;
            }
            sent += static_cast<std::size_t>(step);
        }
        return sent == data.size();
#else
        return false;
#endif
    }

    // Silent: keeps the connection open, reading and dropping, until stop or close.
    void Idle(const std::atomic<bool>& stop) {
        char buffer[4096];
        while (!stop.load()) {
            // Reads the raw socket even under TLS, as the bytes are dropped anyway.
            if (PollReadable(Fd, StopCheckMs) > 0 && ReceiveSome(Fd, buffer, sizeof buffer) <= 0) {
                return;
            }
        }
    }

    // A TLS 1.2 renegotiation asked of the client and completed; false when it was refused.
    bool Renegotiate(const ScriptedReply& reply) {
#ifdef CORVANE_SERVER_TLS
        if (Tls == nullptr) {
            return false;
        }
        // The new certificate and key must be in place before the handshake starts, since that is
        // where the client is shown them.
        if (!reply.RenegotiateAsCertificate.empty() &&
            (SSL_use_certificate_file(Tls, reply.RenegotiateAsCertificate.c_str(),
                                      SSL_FILETYPE_PEM) != 1 ||
             SSL_use_PrivateKey_file(Tls, reply.RenegotiateAsKey.c_str(), SSL_FILETYPE_PEM) != 1)) {
            return false;
        }
        // SSL_renegotiate only schedules the handshake; SSL_do_handshake sends the request to the
        // client, whose answer is awaited below.
        if (SSL_renegotiate(Tls) != 1 || SSL_do_handshake(Tls) != 1) {
            return false;
        }
        // The client answers while it reads the body: each record it sends is taken as it
        // comes, never waiting for data it will not send, until the new handshake is done.
        SSL_clear_mode(Tls, SSL_MODE_AUTO_RETRY);
        // Gives up after 50 rounds of up to 100 ms, so a client that stays quiet holds the worker
        // for about five seconds.
        for (int wait = 0; SSL_renegotiate_pending(Tls) == 1; ++wait) {
            if (wait == 50) {
                return false;
            }
            if (PollReadable(Fd, 100) <= 0) {
                continue;
            }
            char byte = 0;
            // Peeking makes OpenSSL process handshake records but leaves application data in place
            // for the next Read.
            const int got = SSL_peek(Tls, &byte, 1);
            const int error = got > 0 ? SSL_ERROR_NONE : SSL_get_error(Tls, got);
            if (error != SSL_ERROR_NONE && error != SSL_ERROR_WANT_READ &&
                error != SSL_ERROR_WANT_WRITE) {
                return false;
            }
        }
        return true;
#else
        (void)reply;
        return false;
#endif
    }

    // Ends the connection under TLS, without its close_notify.
    void Cut() {
        if (Tls != nullptr) {
            // With Tls null, the destructor skips SSL_shutdown and no close_notify follows later.
            Tls = Forget(Tls);
        }
        ShutdownWrite(Fd);
    }

    void Reset() {
        if (Tls != nullptr) {
            Tls = Forget(Tls);
        }
        ResetOnClose(Fd);
    }

    // Unlike Cut, this ends the TLS stream properly before the socket's sending side is shut.
    void CloseWrite() {
#ifdef CORVANE_SERVER_TLS
        if (Tls != nullptr) {
            SSL_shutdown(Tls);
        }
#endif
        ShutdownWrite(Fd);
    }

private:
    static SSL* Forget(SSL* tls) {
#ifdef CORVANE_SERVER_TLS
        SSL_set_quiet_shutdown(tls, 1);
        // SSL_set_fd does not hand over the socket, so Fd stays open here and can still be shut
        // down and closed.
        SSL_free(tls);
#endif
        (void)tls;
        return nullptr;
    }

    SocketHandle Fd;
    SSL* Tls;
};

std::string RecordedRequest::Method() const {
    return Raw.substr(0, Raw.find(' '));
}

// The search backwards starts at the end of the first line, so header lines cannot match and a
// target may itself contain spaces. In "GET /a HTTP/1.1" the target starts at 4 and the version's
// space is at 6, which leaves the two characters "/a".
std::string RecordedRequest::Target() const {
    const std::size_t start = Raw.find(' ') + 1;
    return Raw.substr(start, Raw.rfind(" HTTP/1.1\r\n", Raw.find("\r\n")) - start);
}

ScriptedReply ScriptedReply::Of(std::string bytes, bool closeAfter) {
    ScriptedReply reply;
    reply.Parts.push_back(std::move(bytes));
    reply.CloseAfter = closeAfter;
    return reply;
}

// Headers are passed without line ends. The length is always added, so the client can find the end
// of the body while the connection stays open.
std::string HttpReply(int status, const std::string& body,
                      const std::vector<std::string>& headers) {
    std::string reply = "HTTP/1.1 " + std::to_string(status) + " " + ReasonOf(status) + "\r\n";
    for (const std::string& header : headers) {
        reply += header + "\r\n";
    }
    reply += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    return reply + body;
}

// The delegated constructor has finished by the time this body runs, so an exception thrown here
// still runs the destructor, which stops the acceptor and closes the socket.
ScriptServer::ScriptServer(ReplyScript script, const TlsIdentity& identity)
    : ScriptServer(std::move(script)) {
#ifndef CORVANE_SERVER_TLS
    (void)identity;
    throw std::runtime_error("test server built without TLS");
#else
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    if (context != nullptr && identity.Tls12Only) {
        // TLS 1.3 has no renegotiation, so a script that asks for one needs this limit.
        SSL_CTX_set_max_proto_version(context, TLS1_2_VERSION);
    }
    if (context == nullptr ||
        SSL_CTX_use_certificate_chain_file(context, identity.CertificateFile.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(context, identity.KeyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
        // SSL_CTX_free accepts null, so both kinds of failure can share this path.
        SSL_CTX_free(context);
        throw std::runtime_error("test server cannot load its certificate");
    }
    TlsContext = context;
#endif
}

ScriptServer::ScriptServer(ReplyScript script) : Script(std::move(script)) {
    StartSockets();
    ListenFd = NewStreamSocket();
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port, which getsockname reads back below.
    address.sin_port = 0;
    if (bind(ListenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(ListenFd, 64) != 0) {
        // The destructor does not run when this constructor throws, so the socket is closed by
        // hand.
        CloseSocket(ListenFd);
        throw std::runtime_error("test server cannot listen");
    }
    socklen_t length = sizeof address;
    getsockname(ListenFd, reinterpret_cast<sockaddr*>(&address), &length);
    ListenPort = ntohs(address.sin_port);
    // Started last, because the thread uses the listening socket at once.
    Acceptor = std::thread([this] { AcceptLoop(); });
}

// The acceptor is joined first, so no worker can be added once the list is taken. The listening
// socket and the TLS context go last, when no thread uses them any more.
ScriptServer::~ScriptServer() {
    StopFlag = true;
    Acceptor.join();
    std::vector<std::thread> workers;
    {
        std::lock_guard guard(Lock);
        // The workers are joined outside the lock, because a worker still recording a request
        // needs it and would otherwise never finish.
        workers.swap(Workers);
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    CloseSocket(ListenFd);
#ifdef CORVANE_SERVER_TLS
    SSL_CTX_free(static_cast<SSL_CTX*>(TlsContext));
#endif
}

std::string ScriptServer::Url(const std::string& path) const {
    return std::string(TlsContext != nullptr ? "https" : "http") +
           "://127.0.0.1:" + std::to_string(ListenPort) + path;
}

// Returns a copy, so the caller can go through it while workers add more.
std::vector<RecordedRequest> ScriptServer::Requests() const {
    std::lock_guard guard(Lock);
    return Recorded;
}

void ScriptServer::AcceptLoop() {
    while (WaitReadable(ListenFd, StopFlag)) {
        const SocketHandle fd = AcceptOne(ListenFd);
        if (fd == NoSocket) {
            // A failed accept costs only that connection; the loop goes on waiting.
            continue;
        }
        const int index = Connections.fetch_add(1);
        std::lock_guard guard(Lock);
        Workers.emplace_back([this, fd, index] { Serve(fd, index); });
    }
}

// Until stream takes over fd, each early return has to close it itself. After that the stream's
// destructor does so, however Converse ends.
void ScriptServer::Serve(SocketHandle fd, int connectionIndex) {
    SSL* tls = nullptr;
#ifdef CORVANE_SERVER_TLS
    if (TlsContext != nullptr) {
        // The client speaks first; a stop while waiting for it ends the connection.
        if (!WaitReadable(fd, StopFlag)) {
            CloseSocket(fd);
            return;
        }
        tls = SSL_new(static_cast<SSL_CTX*>(TlsContext));
        SSL_set_fd(tls, fd);
        if (SSL_accept(tls) != 1) {
            SSL_free(tls);
            CloseSocket(fd);
            return;
        }
    }
#endif
    ServerStream stream(fd, tls);
    Converse(stream, connectionIndex);
}

void ScriptServer::Converse(ServerStream& stream, int connectionIndex) {
    std::string pending;
    char buffer[65536];
    while (true) {
        std::size_t headEnd = pending.find("\r\n\r\n");
        while (headEnd == std::string::npos) {
            const long got = stream.Read(buffer, sizeof buffer, StopFlag);
            if (got <= 0) {
                return;
            }
            pending.append(buffer, static_cast<std::size_t>(got));
            headEnd = pending.find("\r\n\r\n");
        }
        RecordedRequest request{connectionIndex, pending.substr(0, headEnd + 4)};
        pending.erase(0, headEnd + 4);
        {
            std::lock_guard guard(Lock);
            Recorded.push_back(request);
        }
        const ScriptedReply reply = Script(request);
        if (reply.Prepared && !stream.Write(*reply.Prepared, StopFlag)) {
            return;
        }
        for (std::size_t i = 0; i < reply.Parts.size(); ++i) {
            if (i > 0 && reply.PauseBetweenParts.count() > 0) {
                std::this_thread::sleep_for(reply.PauseBetweenParts);
            }
            if (!stream.Write(reply.Parts[i], StopFlag)) {
                return;
            }
            if (i == 0 && reply.RenegotiateAfterFirstPart && !stream.Renegotiate(reply)) {
                return;
            }
        }
        if (reply.Silent) {
            stream.Idle(StopFlag);
            return;
        }
        if (reply.CutAfter) {
            stream.Cut();
            return;
        }
        if (reply.ResetAfter) {
            stream.Reset();
            return;
        }
        if (reply.CloseAfter) {
            stream.CloseWrite();
            return;
        }
    }
}
