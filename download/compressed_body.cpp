#include "download/compressed_body.h"

#include <vector>

#include <zstd.h>

#include "encoding/hex.h"

// A zstd decoding context and its output block.
class CompressedBody::Decoder {
public:
    Decoder() : Context(ZSTD_createDCtx()), Block(ZSTD_DStreamOutSize()) {}
    ~Decoder() { ZSTD_freeDCtx(Context); }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    ZSTD_DCtx* Context;
    std::vector<char> Block;
};

namespace {

constexpr int LargestWindowLog = 31; // 2 GiB
// zstd's own limit for a stream it knows nothing of: what a pipe (no content size) makes with
// --long.
constexpr int UsualWindowLog = 27;

// A frame states its window, and the decoder takes that much memory before any check: a few
// hostile bytes asked for 2 GiB. A plain stream never needs more than the publisher's own
// (`zstd --long`); a patch may reach back over its reference and the file it makes.
int WindowLogFor(std::uint64_t reference, std::optional<std::uint64_t> out) {
    if (reference == 0) {
        return UsualWindowLog;
    }
    // Unsigned, a patched file is taken to be about as large as the one it patches.
    const std::uint64_t needed = reference + out.value_or(reference);
    int log = UsualWindowLog;
    while (log < LargestWindowLog && (std::uint64_t{1} << log) < needed) {
        ++log;
    }
    return log;
}

} // namespace

std::string PatchSuffix(const std::array<std::uint8_t, 32>& installed) {
    return ".from-" + LowerHexOf(installed).substr(0, 16) + CompressedSuffix;
}

CompressedBody::CompressedBody(BodySink& out, std::string reference, StreamSizes sizes)
    : Out(out), Reference(std::move(reference)), Sizes(sizes) {}

CompressedBody::~CompressedBody() = default;

bool CompressedBody::Begin() {
    Stream = std::make_unique<Decoder>();
    if (Stream->Context == nullptr ||
        ZSTD_isError(ZSTD_DCtx_setParameter(Stream->Context, ZSTD_d_windowLogMax,
                                            WindowLogFor(Reference.size(), Sizes.Out)))) {
        return false;
    }
    // The reference is a prefix for one frame only: a patch is one frame.
    return Reference.empty() ||
           !ZSTD_isError(ZSTD_DCtx_refPrefix(Stream->Context, Reference.data(), Reference.size()));
}

bool CompressedBody::Take(std::string_view piece) {
    if (Failed || (Sizes.In && piece.size() > *Sizes.In - TakenIn) || (!Stream && !Begin())) {
        Failed = true;
        return false;
    }
    TakenIn += piece.size();
    Started = true;
    ZSTD_inBuffer input{piece.data(), piece.size(), 0};
    while (input.pos < input.size || !AtFrameEnd) {
        ZSTD_outBuffer output{Stream->Block.data(), Stream->Block.size(), 0};
        const std::size_t left = ZSTD_decompressStream(Stream->Context, &output, &input);
        if (ZSTD_isError(left) ||
            (output.pos > 0 && !Out.Take(std::string_view(Stream->Block.data(), output.pos)))) {
            Failed = true;
            return false;
        }
        AtFrameEnd = left == 0;
        // All input taken and the block not full: the decoder needs more bytes.
        if (input.pos == input.size && output.pos < output.size) {
            break;
        }
    }
    return true;
}

bool CompressedBody::StartOver() {
    Stream.reset();
    TakenIn = 0;
    Started = false;
    AtFrameEnd = true;
    Failed = false;
    return Out.StartOver();
}
