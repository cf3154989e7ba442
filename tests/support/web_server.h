#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/program_runner.h"
#include "tests/support/temp_folder.h"

// The sample update every real server serves: htdocs/upd/list.txt and the three files it
// names (one with a blank in its name), readable by the servers' unprivileged users; signed
// with the test publisher's key when asked (SHA256SUMS and its signature beside them). The
// first entry, setup.exe, holds setup (a real program where a run will start it).
void WriteSampleUpdate(const std::filesystem::path& root, bool signedRelease = false,
                       const std::string& setup = std::string(70000, 'S'));

// A signed release of files (relative names) in htdocs/upd, with block maps (sign-update.sh
// --zsync) when asked, readable by the servers' users.
void WriteSignedRelease(const std::filesystem::path& root,
                        const std::map<std::string, std::string>& files, bool blockMaps);
// The same with any of sign-update.sh's options (--zsync, --compress, --from FOLDER).
void WriteSignedRelease(const std::filesystem::path& root,
                        const std::map<std::string, std::string>& files,
                        const std::vector<std::string>& options);

enum class WebServerKind {
    Nginx,
    Lighttpd,
    ApacheTraceOn,
    ApacheTraceOff,
    Caddy, // answers TRACE like GET: a folder without an index is 404
    H2o,
    Busybox,        // busybox httpd
    Python,         // python3 -m http.server
    Varnish,        // varnish in front of nginx: several ranges are refused with 416
    NodeHttpServer, // node's http-server (npm): of several ranges, only the first
    Express,        // express.static (npm): several ranges get the whole file
};

// Whether the server's access log holds each request line as sent.
[[nodiscard]] bool LogsRequestLines(WebServerKind kind);

// One request as a server logged it: nginx, lighttpd and apache write the line, Range, status
// and body bytes; caddy's JSON lines give the same.
struct LoggedRequest {
    std::string Line; // "GET /upd/big.bin HTTP/1.1"; caddy: "GET /upd/big.bin"
    std::string Range;
    int Status = 0;
    std::uint64_t BodyBytes = 0;
};

// Every request a server of kind serving root logged with its Range and size (not busybox's
// nor python's). lighttpd writes its log when it stops.
[[nodiscard]] std::vector<LoggedRequest> LoggedRequests(WebServerKind kind,
                                                        const std::filesystem::path& root);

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
    std::unique_ptr<BackgroundProcess> Backend; // the server behind a cache
    std::unique_ptr<BackgroundProcess> Process;
    bool Ready = false;
};

// squid as a forward proxy on a free loopback port, with a Basic logon: the user "tester"
// with the password "s3cret".
class SquidProxy {
public:
    SquidProxy();

    [[nodiscard]] bool Listening() const { return Ready; }
    // The proxy's URL, with user and password when given ("user:password").
    [[nodiscard]] std::string Url(const std::string& credentials = "") const;
    [[nodiscard]] std::string ErrorLog() const;
    // The access log: one line per request, with its result (TCP_MISS/200, TCP_DENIED/407).
    [[nodiscard]] std::string AccessLog() const;

private:
    TempFolder Folder;
    int ListenPort;
    std::unique_ptr<BackgroundProcess> Process;
    bool Ready = false;
};
