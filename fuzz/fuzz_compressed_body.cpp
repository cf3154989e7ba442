// A zstd stream as a server may send it, decoded against a small reference (as a patch is) and
// without one, in pieces of any size: it never writes past what it may, and a stream counts as
// whole only at a frame's end. The output is bounded so that a small input cannot take the
// machine's memory.
#include "fuzz/check.h"
#include <cstdint>
#include <string>

#include "download/compressed_body.h"

namespace {

class BoundedSink final : public BodySink {
public:
    bool Take(std::string_view piece) override {
        if (piece.size() > Most - Bytes.size()) {
            return false;
        }
        Bytes.append(piece);
        return true;
    }
    bool StartOver() override {
        Bytes.clear();
        return true;
    }
    static constexpr std::size_t Most = 1 << 20;
    std::string Bytes;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t piece = size == 0 ? 1 : 1 + data[0] % 64;
    for (const bool patch : {false, true}) {
        BoundedSink out;
        CompressedBody body(out, patch ? std::string("the old release's file, a reference") : "",
                            {4096, BoundedSink::Most});
        bool taken = true;
        for (std::size_t at = 0; at < input.size() && taken; at += piece) {
            taken = body.Take(input.substr(at, piece));
        }
        FUZZ_CHECK(out.Bytes.size() <= BoundedSink::Most);
        FUZZ_CHECK(!body.Complete() || taken);
        FUZZ_CHECK(body.StartOver() && out.Bytes.empty() && !body.Complete());
    }
    return 0;
}
