#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "http/http_error.h"
#include "http/reply_head.h"
#include "platform/bounded_wait.h"
#include "platform/transport.h"

struct ReceiveOutcome {
    std::size_t Bytes = 0; // 0 with no error: the peer closed the connection
    HttpError Error = HttpError::None;
};

// Socket reads take at most one receive block; the progress takes are made of such blocks.
inline constexpr std::size_t ReceiveBlockSize = 32768;

// The low-speed limit: each idle-limit window of a request must bring at least this many bytes
// a second on average (60 KiB a minute by default), or the request fails as too slow. A drip
// then costs a reconnect, and the retry resumes where it ended.
inline constexpr std::size_t LowSpeedBytesPerSecond = 1024;

// An open connection with its read-ahead buffer and the place it goes to.
class Connection {
public:
    Connection(std::unique_ptr<Transport> transport, std::string scheme, std::string host,
               std::uint16_t port);

    [[nodiscard]] bool GoesTo(const std::string& scheme, const std::string& host,
                              std::uint16_t port) const;
    [[nodiscard]] bool ClosedWhileIdle();

    [[nodiscard]] HttpError Send(std::string_view data, int timeoutMs);
    // Reads one reply head, skipping any number of "100 Continue" heads before it.
    [[nodiscard]] HttpError ReadHead(ReplyHead& head, int timeoutMs);

    [[nodiscard]] std::size_t Buffered() const { return End - Start; }
    // The read-ahead bytes not yet taken, to look at before taking them with TakeBuffered.
    [[nodiscard]] std::string_view Pending() const {
        return {ReadAhead.data() + Start, End - Start};
    }
    // Waits for more bytes into the read-ahead buffer; closed when the server ended instead.
    [[nodiscard]] HttpError ReadMore(int timeoutMs, bool& closed) {
        return FillBuffer(timeoutMs, closed);
    }
    // Hands the transport on (a granted tunnel, for TLS to go inside it); the connection is
    // then spent.
    [[nodiscard]] std::unique_ptr<Transport> Release() { return std::move(Link); }
    // Moves up to size read-ahead bytes to out (nullptr drops them); returns the count.
    std::size_t TakeBuffered(char* out, std::size_t size);
    // Reads from the socket directly into out, bypassing the read-ahead buffer.
    [[nodiscard]] ReceiveOutcome ReceiveDirect(char* out, std::size_t size, int timeoutMs);
    // Every byte received from now on is added to tally, which outlives the connection.
    void CountInto(std::uint64_t* tally) { Tally = tally; }
    // No send or receive waits past deadline (none: each only its own limit); once it has
    // passed, they fail as timed out, however steadily bytes still come.
    void LimitTo(std::optional<WaitDeadline> deadline) { Deadline = deadline; }

private:
    using Clock = std::chrono::steady_clock;
    [[nodiscard]] HttpError FillBuffer(int timeoutMs, bool& closed);
    // Counts bytes for the low-speed limit; TooSlow once a whole window brought too few.
    [[nodiscard]] HttpError CountArrived(std::size_t bytes, int timeoutMs);
    // timeoutMs, or less as the deadline nears; nullopt once it has passed.
    [[nodiscard]] std::optional<int> WaitWithin(int timeoutMs) const;
    void Tallied(std::size_t bytes) {
        if (Tally != nullptr) {
            *Tally += bytes;
        }
    }

    std::unique_ptr<Transport> Link;
    std::uint64_t* Tally = nullptr;
    std::optional<WaitDeadline> Deadline;
    std::string Scheme;
    std::string Host;
    std::uint16_t Port;
    std::vector<char> ReadAhead;
    std::size_t Start = 0;
    std::size_t End = 0;
    Clock::time_point SpeedWindowStart = Clock::now();
    std::size_t SpeedWindowBytes = 0;
};
