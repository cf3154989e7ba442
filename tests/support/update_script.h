#pragma once

#include <map>
#include <string>

#include "tools/script_server.h"

// Serves an update folder from a table of targets and bodies: TRACE echoes, anything not in
// the table is 404.
inline ScriptedReply UpdateFrom(const RecordedRequest& request,
                                const std::map<std::string, std::string>& files) {
    if (request.Method() == "TRACE") {
        return ScriptedReply::Of(HttpReply(200, request.Raw, {"Content-Type: message/http"}));
    }
    const auto found = files.find(request.Target());
    if (found == files.end()) {
        return ScriptedReply::Of(HttpReply(404, "not here"));
    }
    return ScriptedReply::Of(HttpReply(200, found->second));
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
