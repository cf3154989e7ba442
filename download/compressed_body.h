#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "http/body_sink.h"

// A listed file compressed whole: NAME.zst.
inline constexpr const char* CompressedSuffix = ".zst";

// The patch against an older release's file whose SHA-256 starts as installed does:
// ".from-" and the first 16 hex digits, then ".zst".
[[nodiscard]] std::string PatchSuffix(const std::array<std::uint8_t, 32>& installed);

// A patch's reference is held in memory whole: no larger file is patched.
inline constexpr std::uint64_t MaxPatchReferenceBytes = 2ull * 1024 * 1024 * 1024;

// What the publisher signed about a stream: its own size and the size of the file it decodes to.
struct StreamSizes {
    std::optional<std::uint64_t> In;
    std::optional<std::uint64_t> Out;
};

// A zstd stream (one or more frames) taken as it arrives, its decoded bytes handed to out. With
// a reference (an older release's file, in memory), the stream is a patch made against it
// (`zstd --patch-from`). Anything that does not decode is refused at once.
class CompressedBody final : public BodySink {
public:
    // No stream longer than sizes.In is taken. A frame may ask for zstd's own default window;
    // a patch's, for what its reference and sizes.Out need (up to 2 GiB).
    explicit CompressedBody(BodySink& out, std::string reference = {}, StreamSizes sizes = {});
    ~CompressedBody() override;
    CompressedBody(const CompressedBody&) = delete;
    CompressedBody& operator=(const CompressedBody&) = delete;

    bool Take(std::string_view piece) override;
    // The stream is fetched again from its first byte: so is what it decodes to.
    bool StartOver() override;
    // True when what came ends exactly at the end of a frame: the stream is whole.
    [[nodiscard]] bool Complete() const { return Started && AtFrameEnd && !Failed; }

private:
    class Decoder;
    bool Begin();

    BodySink& Out;
    std::string Reference;
    StreamSizes Sizes;
    std::uint64_t TakenIn = 0;
    std::unique_ptr<Decoder> Stream;
    bool Started = false;
    bool AtFrameEnd = true;
    bool Failed = false;
};
