#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/program_runner.h"

// The sample update every real server serves: htdocs/upd/list.txt and the three files it
// names, readable by the servers' unprivileged users.
void WriteSampleUpdate(const std::filesystem::path& root);

enum class WebServerKind { Nginx, Lighttpd, ApacheTraceOn, ApacheTraceOff };

// A web server from Debian, started on a free loopback port with its configuration from
// tests/e2e/servers, serving root/htdocs and logging each request line to root/access.log.
class WebServer {
public:
    WebServer(WebServerKind kind, const std::filesystem::path& root);

    [[nodiscard]] bool Listening() const { return Ready; }
    [[nodiscard]] int Port() const { return ListenPort; }
    [[nodiscard]] std::string Url(const std::string& path) const;
    [[nodiscard]] std::string ErrorLog() const;
    // The request lines logged so far ("TRACE /upd HTTP/1.1"), waiting up to wait for at
    // least count of them (servers may write their access log a little later).
    [[nodiscard]] std::vector<std::string>
    RequestLines(std::size_t count,
                 std::chrono::milliseconds wait = std::chrono::seconds(10)) const;

private:
    std::filesystem::path Root;
    int ListenPort;
    std::unique_ptr<BackgroundProcess> Process;
    bool Ready = false;
};
