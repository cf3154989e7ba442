#include "http/connection.h"

#include <algorithm>
#include <cstring>

#include "encoding/ascii.h"

Connection::Connection(std::unique_ptr<Transport> transport, std::string scheme, std::string host,
                       std::uint16_t port)
    : Link(std::move(transport)), Scheme(std::move(scheme)), Host(std::move(host)), Port(port),
      ReadAhead(ReceiveBlockSize) {}

bool Connection::GoesTo(const std::string& scheme, const std::string& host,
                        std::uint16_t port) const {
    return Scheme == scheme && EqualsIgnoringCase(Host, host) && Port == port;
}

bool Connection::ClosedWhileIdle() {
    // Bytes left over before a new request belong to no reply that is awaited, so such a
    // connection counts as closed.
    return Buffered() > 0 || Link->ClosedWhileIdle();
}

std::optional<int> Connection::WaitWithin(int timeoutMs) const {
    if (Deadline && Clock::now() >= *Deadline) {
        return std::nullopt;
    }
    return WaitBound(timeoutMs, Deadline);
}

HttpError Connection::Send(std::string_view data, int timeoutMs) {
    // A new request: the low-speed watch starts again.
    SpeedWindowStart = Clock::now();
    SpeedWindowBytes = 0;
    const std::optional<int> wait = WaitWithin(timeoutMs);
    if (!wait) {
        return HttpError::ReadTimeout;
    }
    return ToHttpError(Link->Send(data, *wait));
}

// Judges the rate only when a receive returns and at least timeoutMs has passed since the window
// began. After 2500 ms the window must hold 2.5 times LowSpeedBytesPerSecond; if it does, a new
// window starts, so an early burst cannot make up for a later trickle.
HttpError Connection::CountArrived(std::size_t bytes, int timeoutMs) {
    SpeedWindowBytes += bytes;
    const auto now = Clock::now();
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(now - SpeedWindowStart);
    if (elapsed < std::chrono::milliseconds(timeoutMs)) {
        return HttpError::None;
    }
    // A server dripping a byte now and then never runs into the idle limit; this ends it.
    const auto wanted = static_cast<std::uint64_t>(elapsed.count()) * LowSpeedBytesPerSecond / 1000;
    if (SpeedWindowBytes < wanted) {
        return HttpError::TooSlow;
    }
    SpeedWindowStart = now;
    SpeedWindowBytes = 0;
    return HttpError::None;
}

HttpError Connection::FillBuffer(int timeoutMs, bool& closed) {
    if (Start == End) {
        Start = End = 0;
    }
    if (End == ReadAhead.size()) {
        std::memmove(ReadAhead.data(), ReadAhead.data() + Start, End - Start);
        End -= Start;
        Start = 0;
    }
    const std::optional<int> wait = WaitWithin(timeoutMs);
    if (!wait) {
        return HttpError::ReadTimeout;
    }
    const ReceiveResult got = Link->Receive(ReadAhead.data() + End, ReadAhead.size() - End, *wait);
    closed = got.Error == TransportError::None && got.Bytes == 0;
    End += got.Bytes;
    Tallied(got.Bytes);
    if (got.Error != TransportError::None) {
        return ToHttpError(got.Error);
    }
    return CountArrived(got.Bytes, timeoutMs);
}

// Writes to head only on success. The parser keeps a half-read head between rounds, so the buffer
// need not hold all of it.
HttpError Connection::ReadHead(ReplyHead& head, int timeoutMs) {
    ReplyHeadParser parser;
    bool sawBytes = false;
    int interimReplies = 0;
    while (true) {
        const std::size_t used =
            parser.Feed(std::string_view(ReadAhead.data() + Start, End - Start));
        sawBytes = sawBytes || used > 0;
        Start += used;
        if (parser.CurrentState() == ReplyHeadParser::State::LineTooLong) {
            return HttpError::HeadLineTooLong;
        }
        if (parser.CurrentState() == ReplyHeadParser::State::TooLarge) {
            return HttpError::HeadTooLarge;
        }
        if (parser.CurrentState() == ReplyHeadParser::State::Done) {
            const int status = parser.Head().Status;
            // Interim replies (100 Continue, 103 Early Hints …) come before the real one.
            if (status < 100 || status > 199 || status == 101) {
                head = parser.Head();
                return HttpError::None;
            }
            if (++interimReplies > MaxInterimReplies) {
                return HttpError::TooManyInterimReplies;
            }
            // The next head may already be buffered, so parsing goes on before anything is
            // received.
            parser.Reset();
            continue;
        }
        bool closed = false;
        const HttpError error = FillBuffer(timeoutMs, closed);
        // A connection that ends (closed or reset) before a single byte of the reply is the
        // one case a client may safely try again on a fresh connection.
        if ((closed || error == HttpError::ReceiveFailed || error == HttpError::BodyCutShort) &&
            !sawBytes && Buffered() == 0) {
            return HttpError::ClosedBeforeStatus;
        }
        if (error != HttpError::None) {
            return error;
        }
        if (closed) {
            return HttpError::ReceiveFailed;
        }
    }
}

// Never waits or receives; it returns less than size, or 0, when less is buffered. A null out
// drops the bytes.
std::size_t Connection::TakeBuffered(char* out, std::size_t size) {
    const std::size_t take = std::min(size, Buffered());
    if (out != nullptr && take > 0) {
        std::memcpy(out, ReadAhead.data() + Start, take);
    }
    Start += take;
    return take;
}

ReceiveOutcome Connection::ReceiveDirect(char* out, std::size_t size, int timeoutMs) {
    const std::optional<int> wait = WaitWithin(timeoutMs);
    if (!wait) {
        return {0, HttpError::ReadTimeout};
    }
    const ReceiveResult got = Link->Receive(out, size, *wait);
    Tallied(got.Bytes);
    if (got.Error != TransportError::None) {
        return {got.Bytes, ToHttpError(got.Error)};
    }
    return {got.Bytes, CountArrived(got.Bytes, timeoutMs)};
}
