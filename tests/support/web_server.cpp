#include "tests/support/web_server.h"

#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/file_content.h"

namespace fs = std::filesystem;

void WriteSampleUpdate(const fs::path& root) {
    fs::create_directories(root / "htdocs/upd/data");
    // No blank in a name: entries go out raw, and Apache refuses a blank in a request line.
    std::ofstream(root / "htdocs/upd/list.txt") << "setup.exe, data/readme.txt, \"last.txt\"\n";
    std::ofstream(root / "htdocs/upd/setup.exe", std::ios::binary) << std::string(70000, 'S');
    std::ofstream(root / "htdocs/upd/data/readme.txt") << "read me\n";
    std::ofstream(root / "htdocs/upd/last.txt") << "last\n";
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        fs::permissions(entry.path(), entry.is_directory() ? fs::perms(0755) : fs::perms(0644));
    }
    fs::permissions(root, fs::perms(0755));
}

namespace {

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

std::string Configuration(const std::string& templateName, const fs::path& root, int port,
                          const std::string& trace) {
    std::string text = FileContent((fs::path(CORVANE_SERVER_CONFIGS) / templateName).string());
    ReplaceAll(text, "@ROOT@", root.string());
    ReplaceAll(text, "@PORT@", std::to_string(port));
    ReplaceAll(text, "@TRACE@", trace);
    return text;
}

std::vector<std::string> CommandFor(WebServerKind kind, const fs::path& root, int port) {
    const fs::path config = root / "server.conf";
    switch (kind) {
    case WebServerKind::Nginx:
        std::ofstream(config) << Configuration("nginx.conf", root, port, "");
        return {"nginx", "-p",           root.string(), "-e", (root / "error.log").string(),
                "-c",    config.string()};
    case WebServerKind::Lighttpd:
        std::ofstream(config) << Configuration("lighttpd.conf", root, port, "");
        return {"lighttpd", "-D", "-f", config.string()};
    case WebServerKind::ApacheTraceOn:
    case WebServerKind::ApacheTraceOff:
        std::ofstream(config) << Configuration("apache2.conf", root, port,
                                               kind == WebServerKind::ApacheTraceOn ? "On" : "Off");
        return {"apache2", "-f", config.string(), "-DFOREGROUND"};
    }
    return {};
}

} // namespace

WebServer::WebServer(WebServerKind kind, const fs::path& root)
    : Root(root), ListenPort(FreeLoopbackPort()) {
    Process = std::make_unique<BackgroundProcess>(CommandFor(kind, root, ListenPort));
    Ready = Process->Started() && WaitForListener(ListenPort, std::chrono::seconds(20));
}

std::string WebServer::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(ListenPort) + path;
}

std::string WebServer::ErrorLog() const {
    return FileContent((Root / "error.log").string());
}

std::vector<std::string> WebServer::RequestLines(std::size_t count,
                                                 std::chrono::milliseconds wait) const {
    const auto until = std::chrono::steady_clock::now() + wait;
    while (true) {
        std::vector<std::string> lines;
        std::istringstream log(FileContent((Root / "access.log").string()));
        for (std::string line; std::getline(log, line);) {
            lines.push_back(line);
        }
        if (lines.size() >= count || std::chrono::steady_clock::now() >= until) {
            return lines;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}
