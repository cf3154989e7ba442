#include "http/body_reader.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <memory>
#include <new>
#include <stdexcept>

namespace {

// A chunk size beyond 15 hex digits cannot be a real body and would overflow.
constexpr std::size_t MaxChunkSizeDigits = 15;

class BodyReader {
public:
    BodyReader(Connection& connection, int timeoutMs, std::string* out, const WorkHandler& onWork)
        : Link(connection), TimeoutMs(timeoutMs), Out(out), OnWork(onWork) {}

    HttpError ReadCounted(std::int64_t expected) {
        const std::size_t offset = Out ? Out->size() : 0;
        if (Out) {
            Out->resize(offset + static_cast<std::size_t>(expected));
        }
        std::int64_t taken = static_cast<std::int64_t>(
            Link.TakeBuffered(Target(offset, 0), static_cast<std::size_t>(expected)));
        if (taken > 0) {
            Report(taken);
        }
        while (taken < expected) {
            const auto block = static_cast<std::size_t>(std::min<std::int64_t>(
                static_cast<std::int64_t>(ReceiveBlockSize), expected - taken));
            std::size_t filled = 0;
            while (filled < block) {
                const ReceiveOutcome got =
                    Link.ReceiveDirect(Target(offset, static_cast<std::size_t>(taken) + filled),
                                       block - filled, TimeoutMs);
                if (got.Error != HttpError::None) {
                    return got.Error;
                }
                if (got.Bytes == 0) {
                    return HttpError::BodyCutShort;
                }
                filled += got.Bytes;
            }
            taken += static_cast<std::int64_t>(block);
            Report(taken);
        }
        return HttpError::None;
    }

    HttpError ReadUntilClose() {
        std::size_t taken = 0;
        if (const std::size_t buffered = Link.Buffered(); buffered > 0) {
            if (Out) {
                Out->resize(buffered);
            }
            taken = Link.TakeBuffered(Target(0, 0), buffered);
            Report(static_cast<std::int64_t>(taken));
        }
        while (true) {
            if (Out) {
                Out->resize(taken + ReceiveBlockSize);
            }
            std::size_t filled = 0;
            while (filled < ReceiveBlockSize) {
                const ReceiveOutcome got = Link.ReceiveDirect(Target(0, taken + filled),
                                                              ReceiveBlockSize - filled, TimeoutMs);
                if (got.Error != HttpError::None) {
                    return got.Error;
                }
                if (got.Bytes == 0) {
                    taken += filled;
                    if (Out) {
                        Out->resize(taken);
                    }
                    if (filled > 0) {
                        Report(static_cast<std::int64_t>(taken));
                    }
                    return HttpError::None;
                }
                filled += got.Bytes;
            }
            taken += filled;
            Report(static_cast<std::int64_t>(taken));
        }
    }

    HttpError ReadChunked() {
        std::string line;
        while (true) {
            if (const HttpError error = Link.ReadLine(line, TimeoutMs); error != HttpError::None) {
                return error;
            }
            std::int64_t size = 0;
            if (!ParseChunkSize(line, size)) {
                return HttpError::BadChunk;
            }
            if (size == 0) {
                return SkipTrailer();
            }
            if (const HttpError error = ReadCounted(size); error != HttpError::None) {
                return error;
            }
            if (const HttpError error = Link.ReadLine(line, TimeoutMs); error != HttpError::None) {
                return error;
            }
            if (!line.empty()) {
                return HttpError::BadChunk;
            }
        }
    }

private:
    char* Target(std::size_t offset, std::size_t position) {
        if (!Out) {
            return Scratch.data(); // dropped bodies land in one block-sized buffer
        }
        return Out->data() + offset + position;
    }

    void Report(std::int64_t count) {
        if (OnWork) {
            OnWork(WorkMode::Read, count);
        }
    }

    static bool ParseChunkSize(std::string_view line, std::int64_t& size) {
        line = line.substr(0, line.find(';'));
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) {
            line.remove_suffix(1);
        }
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
            line.remove_prefix(1);
        }
        if (line.empty() || line.size() > MaxChunkSizeDigits) {
            return false;
        }
        const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), size, 16);
        return error == std::errc() && end == line.data() + line.size() && size >= 0;
    }

    HttpError SkipTrailer() {
        std::string line;
        do {
            if (const HttpError error = Link.ReadLine(line, TimeoutMs); error != HttpError::None) {
                return error;
            }
        } while (!line.empty());
        return HttpError::None;
    }

    Connection& Link;
    int TimeoutMs;
    std::string* Out;
    const WorkHandler& OnWork;
    std::array<char, ReceiveBlockSize> Scratch{};
};

} // namespace

BodyOutcome ReadBody(Connection& connection, const ReplyHead& head, int timeoutMs, std::string* out,
                     const WorkHandler& onWork) {
    try {
        auto reader = std::make_unique<BodyReader>(connection, timeoutMs, out, onWork);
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
        return {HttpError::OutOfMemory, true};
    } catch (const std::length_error&) {
        return {HttpError::OutOfMemory, true};
    }
}
