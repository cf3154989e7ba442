#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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
    // Sent one after the other, with PauseBetweenParts between two parts.
    std::vector<std::string> Parts;
    std::chrono::milliseconds PauseBetweenParts{0};
    bool CloseAfter = false; // close the connection once the parts are out
    bool Silent = false;     // send nothing and keep the connection open

    static ScriptedReply Of(std::string bytes, bool closeAfter = false);
};

using ReplyScript = std::function<ScriptedReply(const RecordedRequest& request)>;

class ScriptServer {
public:
    explicit ScriptServer(ReplyScript script);
    ~ScriptServer();
    ScriptServer(const ScriptServer&) = delete;
    ScriptServer& operator=(const ScriptServer&) = delete;

    [[nodiscard]] std::uint16_t Port() const { return ListenPort; }
    [[nodiscard]] std::string Url(const std::string& path) const;
    [[nodiscard]] std::vector<RecordedRequest> Requests() const;
    [[nodiscard]] int ConnectionCount() const { return Connections.load(); }

private:
    void AcceptLoop();
    void Serve(int fd, int connectionIndex);
    bool Stopping() const { return StopFlag.load(); }

    ReplyScript Script;
    int ListenFd = -1;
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
