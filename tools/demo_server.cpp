// Serves a folder over HTTP on 127.0.0.1 for the demo: GET sends a file, TRACE echoes the
// request as web servers do. Prints its port, then serves until stopped.
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <unistd.h>

#include "encoding/percent.h"
#include "tools/script_server.h"

namespace {

// A volatile sig_atomic_t is a type that a signal handler may write while the main code reads it.
volatile std::sig_atomic_t StopRequested = 0;

void RequestStop(int) {
    StopRequested = 1;
}

// A missing file and an empty one both give an empty string; found tells them apart.
std::string ReadFile(const std::string& path, bool& found) {
    std::ifstream file(path, std::ios::binary);
    found = static_cast<bool>(file);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

ScriptedReply Answer(const std::string& folder, const RecordedRequest& request) {
    if (request.Method() == "TRACE") {
        return ScriptedReply::Of(HttpReply(200, request.Raw, {"Content-Type: message/http"}));
    }
    if (request.Method() != "GET") {
        return ScriptedReply::Of(HttpReply(405, "", {"Allow: GET, TRACE"}));
    }
    // Decoded before the tests below, so that dots written as %2E count as dots there too.
    const std::string target = PercentDecoded(request.Target());
    if (target.find("..") != std::string::npos || target.find('\0') != std::string::npos) {
        return ScriptedReply::Of(HttpReply(404, "not found\n"));
    }
    bool found = false;
    // The target brings its own leading slash, so folder is joined to it without one.
    const std::string body = ReadFile(folder + target, found);
    return ScriptedReply::Of(found
                                 ? HttpReply(200, body, {"Content-Type: application/octet-stream"})
                                 : HttpReply(404, "not found\n"));
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: demo_server FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    std::signal(SIGTERM, RequestStop);
    std::signal(SIGINT, RequestStop);
    // Runs on the server's worker threads, possibly several at once; it only reads its own copy of
    // folder.
    ScriptServer server([folder](const RecordedRequest& request) {
        std::fprintf(stderr, "demo server: %s %s\n", request.Method().c_str(),
                     request.Target().c_str());
        return Answer(folder, request);
    });
    std::printf("%u\n", server.Port());
    // Output to a pipe is buffered, so without the flush a script waiting for the port would not
    // see it.
    std::fflush(stdout);
    while (!StopRequested) {
        pause();
    }
    // Returning destroys server, which stops and joins its threads.
    return 0;
}
