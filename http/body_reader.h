#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "http/body_sink.h"
#include "http/connection.h"
#include "http/reply_head.h"

// Raised for every take of a body: the bytes that came with the head, then each complete
// block of min(ReceiveBlockSize, bytes still expected). count runs from the start of this
// body (of this chunk, for a chunked body).
using TakeCounter = std::function<void(std::int64_t count)>;

struct BodyOutcome {
    HttpError Error = HttpError::None;
    bool ConnectionSpent = false; // read until close: the connection cannot be reused
};

using BodyDeadline = std::chrono::steady_clock::time_point;

// Reads the body that head announces and hands each take to sink (nullptr: read and drop):
// chunked, Content-Length (ending short fails), a length of 0 (no body), or everything until
// the server closes. Memory stays at one block whatever the body announces. timeoutMs bounds
// each wait; a deadline, when given, the whole body (running past it fails as a timeout).
[[nodiscard]] BodyOutcome ReadBody(Connection& connection, const ReplyHead& head, int timeoutMs,
                                   BodySink* sink, const TakeCounter& onTake,
                                   std::optional<BodyDeadline> deadline = std::nullopt);
