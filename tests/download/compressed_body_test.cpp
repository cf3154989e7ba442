// The window a zstd frame states is memory the decoder takes at once: a plain stream asks for no
// more than zstd's own default, a patch for no more than its file and reference need.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "download/compressed_body.h"

namespace {

class HeldBody final : public BodySink {
public:
    bool Take(std::string_view piece) override {
        Bytes.append(piece);
        return true;
    }
    bool StartOver() override {
        Bytes.clear();
        return true;
    }
    std::string Bytes;
};

// One frame without a content size (as a pipe makes it) holding "hello" in one raw block, its
// window 2^windowLog as its header states.
std::string HelloFrameWithWindow(int windowLog) {
    std::string frame("\x28\xb5\x2f\xfd", 4);
    frame += '\0'; // no content size, no checksum, a window descriptor follows
    frame += static_cast<char>((windowLog - 10) << 3);
    frame += std::string("\x29\x00\x00", 3); // the last block, raw, 5 bytes
    return frame + "hello";
}

TEST(CompressedBodyTest, AFrameAsksForNoLargerWindowThanItsFileNeeds) {
    constexpr std::uint64_t MiB = 1024 * 1024;
    struct Case {
        const char* what;
        int windowLog;
        std::string reference;
        std::optional<std::uint64_t> signedOut;
        bool decodes;
    };
    const Case cases[] = {
        {"zstd's default window, size unsigned", 27, "", std::nullopt, true},
        {"zstd's default window for a 5-byte file", 27, "", 5, true},
        {"twice the default for a 5-byte file", 28, "", 5, false},
        {"twice the default for a plain 200 MiB file", 28, "", 200 * MiB, false},
        {"2^29 for a plain 400 MiB file", 29, "", 400 * MiB, false},
        {"twice the default for a patch making 200 MiB", 28, "old", 200 * MiB, true},
        {"2^29 for a patch making 200 MiB", 29, "old", 200 * MiB, false},
        {"2 GiB for a file of unsigned size", 31, "", std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HeldBody out;
        CompressedBody body(out, c.reference, {std::nullopt, c.signedOut});
        EXPECT_EQ(body.Take(HelloFrameWithWindow(c.windowLog)), c.decodes);
        EXPECT_EQ(body.Complete(), c.decodes);
        EXPECT_EQ(out.Bytes, c.decodes ? "hello" : "");
    }
}

} // namespace
