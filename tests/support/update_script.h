#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <utility>

#include "encoding/percent.h"
#include "tests/support/file_content.h"
#include "tools/script_server.h"

// Serves an update folder from a table of targets and bodies: TRACE echoes, anything not in
// the table is 404.
inline ScriptedReply UpdateFrom(const RecordedRequest& request,
                                const std::map<std::string, std::string>& files) {
    if (request.Method() == "TRACE") {
        return ScriptedReply::Of(HttpReply(200, request.Raw, {"Content-Type: message/http"}));
    }
    auto found = files.find(request.Target());
    if (found == files.end()) {
        // A name asked for in %XX is the file its bytes name, as static servers read it.
        found = files.find(PercentDecoded(request.Target()));
    }
    if (found == files.end()) {
        return ScriptedReply::Of(HttpReply(404, "not here"));
    }
    return ScriptedReply::Of(HttpReply(200, found->second));
}

// The same, with a "Range: bytes=N-" answered as a web server does: a 206 from N to the end.
inline ScriptedReply UpdateWithRangesFrom(const RecordedRequest& request,
                                          const std::map<std::string, std::string>& files) {
    const std::size_t at = request.Raw.find("\r\nRange: bytes=");
    const auto found = files.find(request.Target());
    if (at == std::string::npos || found == files.end()) {
        return UpdateFrom(request, files);
    }
    const std::string& file = found->second;
    const std::size_t from = std::stoul(request.Raw.substr(at + 15));
    if (from >= file.size()) {
        return ScriptedReply::Of(HttpReply(416, ""));
    }
    return ScriptedReply::Of(
        HttpReply(206, file.substr(from),
                  {"Content-Range: bytes " + std::to_string(from) + "-" +
                   std::to_string(file.size() - 1) + "/" + std::to_string(file.size())}));
}

// The whole file's head and its first bytes, then the connection closes: a server gone away.
inline ScriptedReply CutReply(const std::string& file, std::size_t bytes) {
    return ScriptedReply::Of("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(file.size()) +
                                 "\r\n\r\n" + file.substr(0, bytes),
                             true);
}

// The one file kept in corvane-partial of folder, by name and content; empty when none.
inline std::pair<std::string, std::string> KeptPartial(const std::filesystem::path& folder) {
    std::pair<std::string, std::string> kept;
    std::error_code error;
    for (const auto& entry :
         std::filesystem::directory_iterator(folder / "corvane-partial", error)) {
        kept = {entry.path().filename().string(), FileContent(entry.path())};
    }
    return kept;
}

// Half of a 100000-byte body, then silence with the connection open: a run waits there until
// it is killed.
inline ScriptedReply StallingReply() {
    ScriptedReply stall;
    stall.Parts = {"HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + std::string(50000, 's')};
    stall.Silent = true;
    return stall;
}

// The method and target of every request the server saw, in order.
inline std::vector<std::string> RequestLines(const ScriptServer& server) {
    std::vector<std::string> lines;
    for (const RecordedRequest& request : server.Requests()) {
        lines.push_back(request.Method() + " " + request.Target());
    }
    return lines;
}
