/*
 * Sets up real web servers and a proxy for tests and reads back what they logged. A test first
 * fills a root folder with one of the Write functions, then constructs a WebServer on it; this
 * writes the server's configuration into the same root, starts the process and waits until its
 * port answers. The logs land in that root too, where RequestLines and LoggedRequests parse them.
 * SquidProxy follows the same steps in a folder of its own.
 */
#include "tests/support/web_server.h"

#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/file_content.h"

namespace fs = std::filesystem;

namespace {

// A server may switch to another user, who must be able to enter the folders and read the files.
// Call this after the last file is written, signatures included, since it changes only what is
// already there.
void LetServersRead(const fs::path& root) {
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        fs::permissions(entry.path(), entry.is_directory() ? fs::perms(0755) : fs::perms(0644));
    }
    // The iterator visits what is inside root but not root itself.
    fs::permissions(root, fs::perms(0755));
}

} // namespace

void WriteSignedRelease(const fs::path& root, const std::map<std::string, std::string>& files,
                        bool blockMaps) {
    WriteSignedRelease(
        root, files, blockMaps ? std::vector<std::string>{"--zsync"} : std::vector<std::string>{});
}

// The files must be complete before the script runs, as it signs what it finds in the folder.
// Names may contain subfolders: "lib/b.txt" creates htdocs/upd/lib first.
void WriteSignedRelease(const fs::path& root, const std::map<std::string, std::string>& files,
                        const std::vector<std::string>& options) {
    const fs::path folder = root / "htdocs/upd";
    for (const auto& [name, content] : files) {
        fs::create_directories((folder / name).parent_path());
        std::ofstream(folder / name, std::ios::binary) << content;
    }
    const std::string source = CORVANE_SOURCE_DIR;
    std::vector<std::string> command = {source + "/scripts/sign-update.sh"};
    command.insert(command.end(), options.begin(), options.end());
    // The key and the folder follow the options, the order in which SignedUpdate passes them too.
    command.insert(command.end(),
                   {source + "/tests/fixtures/signing/publisher.key", folder.string()});
    RunProgram("/bin/bash", command, root.string(), {}, std::chrono::seconds(60));
    LetServersRead(root);
}

void WriteSampleUpdate(const fs::path& root, bool signedRelease, const std::string& setup) {
    fs::create_directories(root / "htdocs/upd/data");
    // A blank in a name: it goes on the wire as %20, which every server takes.
    std::ofstream(root / "htdocs/upd/list.txt")
        << "setup.exe, \"data/read me.txt\", \"last.txt\"\n";
    std::ofstream(root / "htdocs/upd/setup.exe", std::ios::binary) << setup;
    std::ofstream(root / "htdocs/upd/data/read me.txt") << "read me\n";
    std::ofstream(root / "htdocs/upd/last.txt") << "last\n";
    // Runs after all the files are written, so that the signature covers the final content.
    if (signedRelease) {
        const std::string source = CORVANE_SOURCE_DIR;
        RunProgram("/bin/bash",
                   {source + "/scripts/sign-update.sh",
                    source + "/tests/fixtures/signing/publisher.key",
                    (root / "htdocs/upd").string()},
                   root.string(), {}, std::chrono::seconds(60));
    }
    LetServersRead(root);
}

namespace {

// The search goes on behind the inserted text, so a replacement that contains the placeholder is
// not expanded again. With "port @PORT@;" and "8080" the match is at 5 and the next search starts
// at 9. The placeholder must not be empty.
void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

// A template uses just the placeholders it needs; for those without @TRACE@, callers pass an empty
// trace.
std::string Configuration(const std::string& templateName, const fs::path& root, int port,
                          const std::string& trace) {
    std::string text = FileContent((fs::path(CORVANE_SERVER_CONFIGS) / templateName).string());
    ReplaceAll(text, "@ROOT@", root.string());
    ReplaceAll(text, "@PORT@", std::to_string(port));
    ReplaceAll(text, "@TRACE@", trace);
    return text;
}

// Where setup.sh installs node's servers (npm ci).
std::string NodePeers() {
    return (fs::path(CORVANE_SERVER_CONFIGS) / "node").string();
}

// Returns the command line and, for servers that need one, first writes their configuration file.
// The file is always root/server.conf, so one root serves one configured server at a time.
std::vector<std::string> CommandFor(WebServerKind kind, const fs::path& root, int port) {
    const fs::path config = root / "server.conf";
    const std::string address = "127.0.0.1:" + std::to_string(port);
    const std::string htdocs = (root / "htdocs").string();
    switch (kind) {
    case WebServerKind::Caddy:
        std::ofstream(config) << Configuration("Caddyfile", root, port, "");
        // Its configuration and data stay in root, never in the home folder.
        return {"env",
                "HOME=" + root.string(),
                "XDG_CONFIG_HOME=" + (root / "config").string(),
                "XDG_DATA_HOME=" + (root / "data").string(),
                "caddy",
                "run",
                "--config",
                config.string(),
                "--adapter",
                "caddyfile"};
    case WebServerKind::H2o:
        std::ofstream(config) << Configuration("h2o.conf", root, port, "");
        return {"h2o", "-c", config.string()};
    case WebServerKind::Busybox:
        // -f keeps the server in the foreground. The same goes for -D with lighttpd and
        // -DFOREGROUND with apache2: the process started stays the server instead of forking away.
        return {"busybox", "httpd", "-f", "-p", address, "-h", htdocs};
    case WebServerKind::Python:
        return {"python3", "-m",        "http.server", std::to_string(port),
                "--bind",  "127.0.0.1", "--directory", htdocs};
    case WebServerKind::Nginx:
        std::ofstream(config) << Configuration("nginx.conf", root, port, "");
        // -e names the error log before the configuration is read, so early failures also reach
        // the file that ErrorLog returns.
        return {"nginx", "-p",           root.string(), "-e", (root / "error.log").string(),
                "-c",    config.string()};
    case WebServerKind::Lighttpd:
        std::ofstream(config) << Configuration("lighttpd.conf", root, port, "");
        return {"lighttpd", "-D", "-f", config.string()};
    case WebServerKind::ApacheTraceOn:
    case WebServerKind::ApacheTraceOff:
        // Both Apache kinds share one template and differ only in the value put in for @TRACE@.
        std::ofstream(config) << Configuration("apache2.conf", root, port,
                                               kind == WebServerKind::ApacheTraceOn ? "On" : "Off");
        return {"apache2", "-f", config.string(), "-DFOREGROUND"};
    case WebServerKind::Varnish:
        return {}; // started with its backend
    case WebServerKind::NodeHttpServer:
        // -s silences its own output and -c-1 turns caching off.
        return {"node",
                NodePeers() + "/node_modules/http-server/bin/http-server",
                htdocs,
                "-a",
                "127.0.0.1",
                "-p",
                std::to_string(port),
                "-s",
                "-c-1"};
    case WebServerKind::Express:
        return {"node", NodePeers() + "/express-static.js", htdocs, std::to_string(port)};
    }
    return {};
}

// varnish on port, caching for nginx on backendPort.
std::vector<std::string> VarnishCommand(const fs::path& root, int port, int backendPort) {
    // -F stays in the foreground, -n keeps the working files under root, and the cache is held in
    // memory, limited to 64 MB.
    return {"varnishd", "-F",
            "-a",       "127.0.0.1:" + std::to_string(port),
            "-b",       "127.0.0.1:" + std::to_string(backendPort),
            "-n",       (root / "varnish").string(),
            "-s",       "malloc,64m"};
}

} // namespace

// Lists the exceptions, so a newly added kind counts as logging until it is named here. Caddy is
// among them although LoggedRequests can read it, because its log is JSON in another file.
bool LogsRequestLines(WebServerKind kind) {
    return kind != WebServerKind::Caddy && kind != WebServerKind::Busybox &&
           kind != WebServerKind::Python && kind != WebServerKind::Varnish &&
           kind != WebServerKind::NodeHttpServer && kind != WebServerKind::Express;
}

// Varnish needs two processes: nginx has to listen on its own port before varnish starts in front
// of it on ListenPort. If the backend fails to come up, varnish is not started at all.
WebServer::WebServer(WebServerKind kind, const fs::path& root)
    : Root(root), ListenPort(FreeLoopbackPort()) {
    if (kind == WebServerKind::Varnish) {
        const int backendPort = FreeLoopbackPort();
        Backend = std::make_unique<BackgroundProcess>(
            CommandFor(WebServerKind::Nginx, root, backendPort));
        if (!Backend->Started() || !WaitForListener(backendPort, std::chrono::seconds(20))) {
            return;
        }
        Process =
            std::make_unique<BackgroundProcess>(VarnishCommand(root, ListenPort, backendPort));
    } else {
        Process = std::make_unique<BackgroundProcess>(CommandFor(kind, root, ListenPort));
    }
    // When the process did not start, the 20-second wait is skipped.
    Ready = Process->Started() && WaitForListener(ListenPort, std::chrono::seconds(20));
}

// path has to begin with a slash, as it directly follows the port.
std::string WebServer::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(ListenPort) + path;
}

std::string WebServer::ErrorLog() const {
    return FileContent((Root / "error.log").string());
}

// Waits for at least count lines, because a server may write its log only after the client has the
// reply. When time runs out it returns what is there, so the caller must check the number.
std::vector<std::string> WebServer::RequestLines(std::size_t count,
                                                 std::chrono::milliseconds wait) const {
    const auto until = std::chrono::steady_clock::now() + wait;
    while (true) {
        // The whole log is read again on each pass, so the lines start empty to avoid counting any
        // twice.
        std::vector<std::string> lines;
        std::istringstream log(FileContent((Root / "access.log").string()));
        for (std::string line; std::getline(log, line);) {
            // Keeps the text before the first tab: "GET /upd/list.txt", a tab and "-" gives "GET
            // /upd/list.txt". A line without a tab is kept whole.
            lines.push_back(line.substr(0, line.find('\t')));
        }
        // Tested after reading, so even a zero wait looks at the log once.
        if (lines.size() >= count || std::chrono::steady_clock::now() >= until) {
            return lines;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

namespace {

// The text of "name":"text" or "name":["text" in a JSON line; empty when absent.
std::string JsonText(const std::string& line, const std::string& name) {
    // Tries the plain form first, then the array form, of which only the first element is taken.
    // The leading quote in the opener keeps a name from matching the end of a longer one.
    for (const std::string& opener : {"\"" + name + "\":\"", "\"" + name + "\":[\""}) {
        const std::size_t at = line.find(opener);
        if (at != std::string::npos) {
            const std::size_t start = at + opener.size();
            // The value ends at the next quote: for "method":"GET" the opener is 10 characters
            // long, and the 3 behind it are returned. Escapes are left as written.
            return line.substr(start, line.find('"', start) - start);
        }
    }
    return "";
}

std::uint64_t JsonNumber(const std::string& line, const std::string& name) {
    const std::string opener = "\"" + name + "\":";
    const std::size_t at = line.find(opener);
    // stoull stops at the first character that is not a digit, so 206,"size" gives 206. An absent
    // name gives 0, but a value that is not a number throws.
    return at == std::string::npos ? 0 : std::stoull(line.substr(at + opener.size()));
}

LoggedRequest CaddyRequest(const std::string& line) {
    return {JsonText(line, "method") + " " + JsonText(line, "uri"), JsonText(line, "Range"),
            static_cast<int>(JsonNumber(line, "status")), JsonNumber(line, "size")};
}

// Expects request line, range, status and size, separated by tabs. "GET /upd/a.bin", "bytes=2-",
// "206" and "3" become a request with that range, status 206 and size 3.
LoggedRequest TabbedRequest(const std::string& line) {
    std::vector<std::string> fields;
    std::istringstream parts(line);
    for (std::string field; std::getline(parts, field, '\t');) {
        fields.push_back(field);
    }
    // Pads a short line with empty fields, so the indexes below are valid; fields beyond the
    // fourth are dropped.
    fields.resize(4);
    // A server logs "-" where it has no value, which stoull would reject with an exception.
    const auto number = [](const std::string& text) {
        return text.empty() || text == "-" ? 0 : std::stoull(text);
    };
    return {fields[0], fields[1] == "-" ? "" : fields[1], static_cast<int>(number(fields[2])),
            number(fields[3])};
}

} // namespace

// Reads the log once without waiting, unlike RequestLines, so call it when the requests are known
// to have been logged.
std::vector<LoggedRequest> LoggedRequests(WebServerKind kind, const fs::path& root) {
    const bool caddy = kind == WebServerKind::Caddy;
    std::istringstream log(FileContent((root / (caddy ? "ranges.log" : "access.log")).string()));
    std::vector<LoggedRequest> requests;
    for (std::string line; std::getline(log, line);) {
        if (!line.empty()) {
            requests.push_back(caddy ? CaddyRequest(line) : TabbedRequest(line));
        }
    }
    return requests;
}

// Permissions, password file and configuration must all be in place before the process starts,
// since squid reads them on startup. The folder belongs to this object, so separate proxies do not
// mix their logs.
SquidProxy::SquidProxy() : ListenPort(FreeLoopbackPort()) {
    const fs::path root = Folder.Root();
    // squid works as its own unprivileged user: its logs and pid file go here.
    fs::permissions(root, fs::perms::all);
    // "tester" with the password "s3cret", as `openssl passwd -apr1 -salt corvane` writes it.
    std::ofstream(root / "passwords") << "tester:$apr1$corvane$yQAFBeJ9Iy1HBhg0L2GKr.\n";
    // Readable by others, because squid reads it as its own user.
    fs::permissions(root / "passwords", fs::perms(0644));
    std::ofstream(root / "squid.conf") << Configuration("squid.conf", root, ListenPort, "");
    // -N keeps squid from turning into a daemon, so the process started here remains the proxy.
    Process = std::make_unique<BackgroundProcess>(
        std::vector<std::string>{"squid", "-N", "-f", (root / "squid.conf").string()});
    Ready = Process->Started() && WaitForListener(ListenPort, std::chrono::seconds(30));
}

// credentials is "user:password" and goes before an @; when empty, both are left out.
std::string SquidProxy::Url(const std::string& credentials) const {
    return "http://" + (credentials.empty() ? "" : credentials + "@") +
           "127.0.0.1:" + std::to_string(ListenPort);
}

std::string SquidProxy::ErrorLog() const {
    return FileContent(Folder.Path("error.log"));
}

std::string SquidProxy::AccessLog() const {
    return FileContent(Folder.Path("access.log"));
}
