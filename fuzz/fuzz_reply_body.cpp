// A whole reply off the wire: interim replies, the head, then the body by Content-Length,
// chunks or until the server closes. The body kept is never longer than what arrived.
#include "fuzz/check.h"
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz/memory_transport.h"
#include "http/body_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    Connection connection(std::make_unique<MemoryTransport>(input), "http", "h", 80);
    ReplyHead head;
    if (connection.ReadHead(head, 1000) != HttpError::None) {
        return 0;
    }
    std::string body;
    StringSink sink(body, 1 << 24);
    const BodyOutcome outcome = ReadBody(connection, head, 1000, &sink, {});
    FUZZ_CHECK(body.size() <= input.size());
    if (outcome.Error == HttpError::None && !head.IsChunked() && head.ContentLength() >= 0) {
        FUZZ_CHECK(static_cast<std::int64_t>(body.size()) == head.ContentLength());
    }
    return 0;
}
