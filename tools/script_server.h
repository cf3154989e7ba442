#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tools/server_socket.h"

// A local HTTP server for tests and the demo: it listens on 127.0.0.1 at a free port, records
// every raw request head with the number of the connection it came on, and answers from a
// script.
struct RecordedRequest {
    int ConnectionIndex = 0;
    std::string Raw; // the request head exactly as received, up to and including CR LF CR LF

    [[nodiscard]] std::string Method() const;
    [[nodiscard]] std::string Target() const;
};

struct ScriptedReply {
    // Sent first when set: a large reply shared between requests instead of copied.
    std::shared_ptr<const std::string> Prepared;
    // Sent one after the other, with PauseBetweenParts between two parts.
    std::vector<std::string> Parts;
    std::chrono::milliseconds PauseBetweenParts{0};
    bool CloseAfter = false; // close the connection once the parts are out
    bool CutAfter = false;   // the same, but over TLS without close_notify, as a cut would
    bool ResetAfter = false; // end the connection with a reset once the parts are out
    bool Silent = false;     // after the parts (if any), send nothing more and keep it open
    // Over TLS 1.2: after the first part, ask the client to renegotiate and wait for it; the
    // connection ends if the client will not.
    bool RenegotiateAfterFirstPart = false;
    std::string RenegotiateAsCertificate, RenegotiateAsKey; // another identity for it, if set

    static ScriptedReply Of(std::string bytes, bool closeAfter = false);
};

using ReplyScript = std::function<ScriptedReply(const RecordedRequest& request)>;

// Certificate and key (PEM files) for a server that speaks TLS.
struct TlsIdentity {
    std::string CertificateFile;
    std::string KeyFile;
    bool Tls12Only = false; // no TLS 1.3, where renegotiation does not exist
};

class ServerStream;

class ScriptServer {
public:
    explicit ScriptServer(ReplyScript script);
    ScriptServer(ReplyScript script, const TlsIdentity& identity);
    ~ScriptServer();
    ScriptServer(const ScriptServer&) = delete;
    ScriptServer& operator=(const ScriptServer&) = delete;

    [[nodiscard]] std::uint16_t Port() const { return ListenPort; }
    // http://127.0.0.1:PORT + path (https for a TLS server)
    [[nodiscard]] std::string Url(const std::string& path) const;
    [[nodiscard]] std::vector<RecordedRequest> Requests() const;
    [[nodiscard]] int ConnectionCount() const { return Connections.load(); }

private:
    void AcceptLoop();
    void Serve(SocketHandle fd, int connectionIndex);
    void Converse(ServerStream& stream, int connectionIndex);
    bool Stopping() const { return StopFlag.load(); }

    ReplyScript Script;
    void* TlsContext = nullptr; // SSL_CTX, when the server speaks TLS
    SocketHandle ListenFd = NoSocket;
    std::uint16_t ListenPort = 0;
    std::atomic<bool> StopFlag{false};
    std::atomic<int> Connections{0};
    mutable std::mutex Lock;
    std::vector<RecordedRequest> Recorded;
    std::vector<std::thread> Workers;
    std::thread Acceptor;
};

// A whole reply: status line, the given header lines, Content-Length, and the body.
[[nodiscard]] std::string HttpReply(int status, const std::string& body,
                                    const std::vector<std::string>& headers = {});
