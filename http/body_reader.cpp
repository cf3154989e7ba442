/*
 * Reads a reply's body off a connection through one reused block, handing each piece to the sink
 * and then reporting the count. ReadBody picks the framing from the head: chunked, counted or
 * until close. Counted and until-close reads first empty the connection's read-ahead, which may
 * hold body bytes that came with the head, and then receive straight into Block. A chunked read
 * alternates between ChunkedFraming, which consumes size lines and trailers from the read-ahead,
 * and ReadCounted, which reads each chunk's data. Fill, Hand and WaitMs are the shared steps for
 * receiving, delivering and limiting a wait.
 */
#include "http/body_reader.h"

#include "http/chunked_framing.h"

#include <algorithm>
#include <array>
#include <memory>
#include <new>
#include <stdexcept>

namespace {

// Lives for one ReadBody call. It holds the connection, sink and callback without owning them, so
// they must outlive it.
class BodyReader {
public:
    BodyReader(Connection& connection, int timeoutMs, BodySink* sink, const TakeCounter& onTake,
               std::optional<BodyDeadline> deadline)
        : Link(connection), TimeoutMs(timeoutMs), Sink(sink), OnTake(onTake), Deadline(deadline) {}

    HttpError ReadCounted(std::int64_t expected) {
        std::int64_t taken = 0;
        // Capping at expected leaves whatever follows the body, such as a chunk's line end, in the
        // read-ahead. One take is enough: the read-ahead is as long as Block, so afterwards either
        // the count is reached or the buffer is empty and direct receives continue in order.
        if (const std::size_t buffered = Link.TakeBuffered(
                Block.data(), static_cast<std::size_t>(std::min<std::int64_t>(
                                  static_cast<std::int64_t>(Block.size()), expected)));
            buffered > 0) {
            taken = static_cast<std::int64_t>(buffered);
            if (const HttpError error = Hand(buffered, taken); error != HttpError::None) {
                return error;
            }
        }
        while (taken < expected) {
            // Never asks the socket for more than the body still owes, since bytes received
            // directly cannot be put back. With 10 expected and 4 buffered, the next block is 6
            // (if ReceiveBlockSize allows it) and the counts reported are 4, then 10.
            const auto block = static_cast<std::size_t>(std::min<std::int64_t>(
                static_cast<std::int64_t>(ReceiveBlockSize), expected - taken));
            bool closed = false;
            const HttpError failed = Fill(block, closed);
            if (failed != HttpError::None || closed) {
                // What came before the cut is the body's still: a resume goes on after it.
                if (Filled > 0 && Sink != nullptr && !Sink->Take({Block.data(), Filled})) {
                    return HttpError::BodyRefused;
                }
                return failed != HttpError::None ? failed : HttpError::BodyCutShort;
            }
            taken += static_cast<std::int64_t>(block);
            if (const HttpError error = Hand(block, taken); error != HttpError::None) {
                return error;
            }
        }
        return HttpError::None;
    }

    HttpError ReadUntilClose() {
        std::int64_t taken = 0;
        if (const std::size_t buffered = Link.TakeBuffered(Block.data(), Block.size());
            buffered > 0) {
            taken = static_cast<std::int64_t>(buffered);
            if (const HttpError error = Hand(buffered, taken); error != HttpError::None) {
                return error;
            }
        }
        while (true) {
            bool closed = false;
            if (const HttpError error = Fill(ReceiveBlockSize, closed); error != HttpError::None) {
                return error;
            }
            // A close exactly at a block's edge leaves Filled at 0, and no empty take is made.
            // Otherwise the last, shorter block is handed over before the close ends the body.
            if (Filled > 0) {
                taken += static_cast<std::int64_t>(Filled);
                if (const HttpError error = Hand(Filled, taken); error != HttpError::None) {
                    return error;
                }
            }
            if (closed) {
                return HttpError::None;
            }
        }
    }

    HttpError ReadChunked() {
        ChunkedFraming framing;
        while (true) {
            switch (framing.Now()) {
            case ChunkedFraming::State::Done:
                return HttpError::None;
            case ChunkedFraming::State::Failed:
                return framing.Error();
            case ChunkedFraming::State::Data:
                // The cast cannot overflow: the framing accepts at most 15 hex digits, which is 60
                // bits. A size of 0 leads to the trailer and never reaches this case.
                if (const HttpError error =
                        ReadCounted(static_cast<std::int64_t>(framing.DataSize()));
                    error != HttpError::None) {
                    return error;
                }
                // Without this the state would stay at Data and the next round would read the same
                // size again.
                framing.DataRead();
                continue;
            default:
                break;
            }
            if (Link.Buffered() == 0) {
                bool closed = false;
                if (const HttpError error = Link.ReadMore(WaitMs(), closed);
                    error != HttpError::None) {
                    return error;
                }
                // Even between two chunks a close is a cut, because only the last chunk and its
                // trailer complete the body.
                if (closed) {
                    return HttpError::BodyCutShort;
                }
            }
            // A null target drops the framing bytes just parsed. Feed stops where data starts, so
            // those bytes stay buffered for ReadCounted.
            Link.TakeBuffered(nullptr, framing.Feed(Link.Pending()));
        }
    }

private:
    // Reads from the socket until size bytes are in Block or the server closed (closed set,
    // Filled says how many came).
    HttpError Fill(std::size_t size, bool& closed) {
        Filled = 0;
        while (Filled < size) {
            const ReceiveOutcome got =
                Link.ReceiveDirect(Block.data() + Filled, size - Filled, WaitMs());
            if (got.Error != HttpError::None) {
                return got.Error;
            }
            if (got.Bytes == 0) {
                closed = true;
                return HttpError::None;
            }
            Filled += got.Bytes;
        }
        return HttpError::None;
    }

    // One take: the first size bytes of Block go to the sink, then count is reported.
    HttpError Hand(std::size_t size, std::int64_t count) {
        // The sink goes first, so a refused piece is never reported as progress.
        if (Sink != nullptr && !Sink->Take({Block.data(), size})) {
            return HttpError::BodyRefused;
        }
        if (OnTake) {
            OnTake(count);
        }
        return HttpError::None;
    }

    // Each wait's limit, shortened to what is left before the deadline.
    int WaitMs() const {
        if (!Deadline) {
            return TimeoutMs;
        }
        // With a 30000 ms timeout and 1200 ms left the wait is 1200; once the deadline has passed
        // it is 0. TimeoutMs must not be negative, or the clamp's bounds would cross.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            *Deadline - std::chrono::steady_clock::now());
        return static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, TimeoutMs));
    }

    Connection& Link;
    int TimeoutMs;
    BodySink* Sink;
    const TakeCounter& OnTake;
    std::optional<BodyDeadline> Deadline;
    // Overwritten by the next take, so a sink must copy what it wants to keep.
    std::array<char, ReceiveBlockSize> Block{};
    std::size_t Filled = 0;
};

} // namespace

BodyOutcome ReadBody(Connection& connection, const ReplyHead& head, int timeoutMs, BodySink* sink,
                     const TakeCounter& onTake, std::optional<BodyDeadline> deadline) {
    try {
        // On the heap because the reader contains a whole receive block; a failed allocation is
        // caught below.
        auto reader = std::make_unique<BodyReader>(connection, timeoutMs, sink, onTake, deadline);
        if (head.Coding() == TransferCoding::Unsupported) {
            return {HttpError::UnsupportedCoding, true};
        }
        // Chunked is tested before the length, so a Content-Length beside it is not consulted.
        if (head.IsChunked()) {
            return {reader->ReadChunked(), false};
        }
        const std::int64_t length = head.ContentLength();
        if (length > 0) {
            return {reader->ReadCounted(length), false};
        }
        if (length == 0) {
            return {};
        }
        return {reader->ReadUntilClose(), true};
    } catch (const std::bad_alloc&) {
        // An exception can leave the body half read, so the connection is reported as spent.
        return {HttpError::OutOfMemory, true};
    } catch (const std::length_error&) {
        return {HttpError::OutOfMemory, true};
    }
}
