// The chunked decoder: whatever arrives, the decoded body is never longer than its input.
#include "fuzz/check.h"
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz/memory_transport.h"
#include "http/body_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // The input stands for what the server sends after the head; the head is built by hand, so
    // every input byte reaches the body reader.
    Connection connection(std::make_unique<MemoryTransport>(input), "http", "h", 80);
    ReplyHead head;
    head.Status = 200;
    head.Headers.emplace_back("Transfer-Encoding", "chunked");
    std::string body;
    StringSink sink(body, 1 << 24);
    std::int64_t lastCount = 0;
    const TakeCounter progress = [&](std::int64_t count) {
        FUZZ_CHECK(count > 0);
        lastCount = count;
    };
    (void)ReadBody(connection, head, 1000, &sink, progress);
    // Holds for refused input too, as the result is ignored. Framing only adds bytes:
    // "5\r\nhello\r\n" spends 10 on a body of 5.
    FUZZ_CHECK(body.size() <= input.size());
    FUZZ_CHECK(lastCount <= static_cast<std::int64_t>(input.size()));
    return 0;
}
