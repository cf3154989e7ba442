#include <gtest/gtest.h>

#include <chrono>
#include <random>

#include "blockmap/block_search.h"
#include "blockmap/control_file.h"
#include "blockmap/rolling_sum.h"
#include "tests/support/block_maps.h"

namespace {

using namespace std::string_literals;

ReadOldFile ReaderOf(const std::string& old) {
    return [&old](std::uint64_t offset, char* buffer, std::size_t size) -> std::int64_t {
        if (offset >= old.size()) {
            return 0;
        }
        const std::size_t count = std::min<std::size_t>(size, old.size() - offset);
        old.copy(buffer, count, static_cast<std::size_t>(offset));
        return static_cast<std::int64_t>(count);
    };
}

std::optional<std::vector<std::int64_t>> Search(const ControlFile& map, const std::string& old) {
    const std::unique_ptr<Md4> md4 = Md4::Start();
    EXPECT_TRUE(md4) << "the system has no MD4";
    return md4 ? FindHeldBlocks(map, ReaderOf(old), *md4) : std::nullopt;
}

// The new file made from the old one's held blocks and the new one's other bytes: what a run
// assembles.
std::string Assembled(const ControlFile& map, const std::vector<std::int64_t>& held,
                      const std::string& old, const std::string& fresh) {
    std::string out;
    for (std::size_t block = 0; block < held.size(); ++block) {
        const std::size_t at = block * map.BlockSize;
        const std::size_t size = std::min<std::size_t>(map.BlockSize, fresh.size() - at);
        if (held[block] == NotHeld) {
            out += fresh.substr(at, size);
        } else {
            std::string copied = old.substr(static_cast<std::size_t>(held[block]), size);
            copied.resize(size, '\0');
            out += copied;
        }
    }
    return out;
}

std::size_t HeldCount(const std::vector<std::int64_t>& held) {
    return static_cast<std::size_t>(
        std::count_if(held.begin(), held.end(), [](std::int64_t at) { return at != NotHeld; }));
}

TEST(RollingSum, RollingEqualsSummingAfresh) {
    std::mt19937 random(3);
    std::string bytes(5000, '\0');
    for (char& byte : bytes) {
        byte = static_cast<char>(random());
    }
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    for (const std::uint32_t size : {1u, 7u, 2048u}) {
        RollingSum sum = RollingSum::Of(data, size);
        for (std::size_t at = 1; at + size <= bytes.size(); ++at) {
            sum.Roll(data[at - 1], data[at + size - 1], size);
            ASSERT_EQ(sum.Value(), RollingSum::Of(data + at, size).Value()) << size << "@" << at;
        }
    }
}

// What zsyncmake wrote: the head's numbers, and per block the last WeakBytes of A then B
// (big-endian) followed by the first StrongBytes of the MD4 of the block padded with zeros.
TEST(ControlFile, ReadsWhatZsyncmakeWrote) {
    struct Row {
        std::string_view Map;
        std::string File;
        std::uint64_t Length;
        int SeqMatches, WeakBytes, StrongBytes;
    };
    std::string pattern;
    for (int i = 0; i < 16 * 256; ++i) {
        pattern += static_cast<char>(i & 0xff);
    }
    const Row rows[] = {{PatternMap, pattern, 4096, 2, 2, 3},
                        {HelloMap, "hello world\n", 12, 1, 2, 3},
                        {PairMap, PairNew(), 65636, 2, 2, 4}};
    const std::unique_ptr<Md4> md4 = Md4::Start();
    ASSERT_TRUE(md4);
    for (const Row& row : rows) {
        const std::optional<ControlFile> map = ParseControlFile(row.Map);
        ASSERT_TRUE(map);
        EXPECT_EQ(map->BlockSize, 2048u);
        EXPECT_EQ(map->Length, row.Length);
        EXPECT_EQ(map->SeqMatches, row.SeqMatches);
        EXPECT_EQ(map->WeakBytes, row.WeakBytes);
        EXPECT_EQ(map->StrongBytes, row.StrongBytes);
        ASSERT_EQ(row.File.size(), row.Length);
        for (std::uint64_t block = 0; block < map->BlockCount(); ++block) {
            std::string bytes = row.File.substr(static_cast<std::size_t>(block) * 2048, 2048);
            bytes.resize(2048, '\0');
            const std::uint32_t sum =
                RollingSum::Of(reinterpret_cast<const std::uint8_t*>(bytes.data()), 2048).Value();
            const std::string weak = {static_cast<char>(sum >> 8), static_cast<char>(sum)};
            EXPECT_EQ(map->WeakOf(block), weak) << block;
            const Md4Digest strong = md4->Of(bytes);
            EXPECT_EQ(map->StrongOf(block),
                      std::string(reinterpret_cast<const char*>(strong.data()),
                                  static_cast<std::size_t>(row.StrongBytes)))
                << block;
        }
    }
}

TEST(ControlFile, RefusesWhatItCannotUse) {
    const std::string good(PatternMap);
    const std::size_t headEnd = good.find("\n\n") + 2;
    const auto withHeadLine = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    const std::pair<const char*, std::string> rows[] = {
        {"a record short", good.substr(0, good.size() - 1)},
        {"a byte too many", good + "x"},
        {"no head end", good.substr(0, headEnd - 1)},
        {"compressed", withHeadLine("URL: ", "Z-URL: x.gz\nURL: ")},
        {"block size not a power of two", withHeadLine("Blocksize: 2048", "Blocksize: 2000")},
        {"block size too small", withHeadLine("Blocksize: 2048", "Blocksize: 128")},
        {"three blocks in a row", withHeadLine("Hash-Lengths: 2,2,3", "Hash-Lengths: 3,2,3")},
        {"five weak bytes", withHeadLine("Hash-Lengths: 2,2,3", "Hash-Lengths: 2,5,3")},
        {"two lengths", withHeadLine("Length: 4096", "Length: 4096\nLength: 4096")},
        {"no block size", withHeadLine("Blocksize: 2048\n", "")},
        {"a CR", withHeadLine("Length: 4096", "Length: 4096\r")},
        {"a length beyond what a map may hold",
         withHeadLine("Length: 4096", "Length: 1099511627776")},
        {"a sign", withHeadLine("Length: 4096", "Length: -4096")},
        {"empty", ""},
    };
    for (const auto& [name, text] : rows) {
        EXPECT_FALSE(ParseControlFile(text)) << name;
    }
    // The size a head declares bounds what is fetched; an incomplete head declares nothing.
    EXPECT_EQ(DeclaredControlFileBytes(good.substr(0, headEnd)), good.size());
    EXPECT_FALSE(DeclaredControlFileBytes(good.substr(0, headEnd - 1)));
}

TEST(BlockSearch, FindsTheBlocksTheOldFileHolds) {
    const ControlFile map = *ParseControlFile(PairMap);
    const std::string fresh = PairNew();
    const std::string old = PairOld();

    const auto held = Search(map, old);
    ASSERT_TRUE(held);
    ASSERT_EQ(held->size(), 33u);
    EXPECT_EQ(Assembled(map, *held, old, fresh), fresh);
    // Blocks 9 to 10 were overwritten and block 19 took the insertion; a pair around each change
    // is lost to the two-in-a-row rule at most.
    EXPECT_GE(HeldCount(*held), 26u);
    EXPECT_EQ((*held)[0], 0);
    EXPECT_EQ((*held)[25], 25 * 2048 - 100); // after the insertion, 100 bytes earlier

    // The new file itself holds every block, where it stands; the last one padded.
    const auto all = Search(map, fresh);
    ASSERT_TRUE(all);
    for (std::size_t block = 0; block < all->size(); ++block) {
        EXPECT_EQ((*all)[block], static_cast<std::int64_t>(block * 2048));
    }
}

TEST(BlockSearch, NothingHeldAndTheEdges) {
    const ControlFile pair = *ParseControlFile(PairMap);
    const auto none = Search(pair, GeneratedBytes(70000, 99));
    ASSERT_TRUE(none);
    EXPECT_EQ(HeldCount(*none), 0u);
    const auto empty = Search(pair, "");
    ASSERT_TRUE(empty);
    EXPECT_EQ(HeldCount(*empty), 0u);

    // One block of twelve bytes, found at the old file's end with the zeros it was mapped with.
    const ControlFile hello = *ParseControlFile(HelloMap);
    const auto atEnd = Search(hello, "greeting: hello world\n");
    ASSERT_TRUE(atEnd);
    EXPECT_EQ(*atEnd, std::vector<std::int64_t>{10});

    // A reader that fails fails the search.
    const std::unique_ptr<Md4> md4 = Md4::Start();
    ASSERT_TRUE(md4);
    EXPECT_FALSE(FindHeldBlocks(
        pair, [](std::uint64_t, char*, std::size_t) -> std::int64_t { return -1; }, *md4));
}

// Three kept bytes of the rolling sum are the low byte of A, then B, as zsyncmake wrote them
// for a 5 GiB file (4096-byte blocks, "Hash-Lengths: 2,3,6") whose first block is this one.
TEST(BlockSearch, ThreeWeakBytesAsZsyncmakeKeepsThem) {
    std::string block;
    for (int i = 0; i < 16 * 256; ++i) {
        block += static_cast<char>(i & 0xff);
    }
    const std::string map = "zsync: 0.6.2\nBlocksize: 4096\nLength: 4096\nHash-Lengths: 1,3,6\n\n"
                            "\x00\xa8\x00\xe5\xb1\x7b\x60\x67\xad"s;
    const std::optional<ControlFile> parsed = ParseControlFile(map);
    ASSERT_TRUE(parsed);
    const auto held = Search(*parsed, "xyz" + block);
    ASSERT_TRUE(held);
    EXPECT_EQ(*held, std::vector<std::int64_t>{3});
}

// A block map of file as zsyncmake makes it: two blocks in a row, every byte of both sums.
ControlFile MapOf(const std::string& file, std::uint32_t blockSize, Md4& md4) {
    ControlFile map;
    map.BlockSize = blockSize;
    map.Length = file.size();
    map.SeqMatches = 2;
    for (std::uint64_t block = 0; block < map.BlockCount(); ++block) {
        std::string bytes = file.substr(static_cast<std::size_t>(block * blockSize), blockSize);
        bytes.resize(blockSize, '\0');
        const std::uint32_t weak =
            RollingSum::Of(reinterpret_cast<const std::uint8_t*>(bytes.data()), blockSize).Value();
        for (int shift = 24; shift >= 0; shift -= 8) {
            map.Checksums += static_cast<char>(weak >> shift & 0xff);
        }
        const Md4Digest strong = md4.Of(bytes);
        map.Checksums.append(reinterpret_cast<const char*>(strong.data()), strong.size());
    }
    return map;
}

// Long runs of one byte (a disk image's zeros, a DLL's padding) give thousands of blocks one
// key. Once they are held, the old file's other offsets with that key cost nothing more: the
// search stays linear (before, every such offset walked every block of the key, 30 s for this
// pair and four times as long per doubling).
TEST(BlockSearch, RunsOfOneByteStayLinear) {
    constexpr std::size_t MiB = 1024 * 1024;
    const std::string tail = GeneratedBytes(4 * MiB, 11);
    const std::string fresh = std::string(8 * MiB, '\0') + tail;
    const std::string old = std::string(16 * MiB, '\0') + tail;
    const std::unique_ptr<Md4> md4 = Md4::Start();
    ASSERT_TRUE(md4);
    const ControlFile map = MapOf(fresh, 2048, *md4);
    const auto started = std::chrono::steady_clock::now();
    const auto held = Search(map, old);
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(held);
    EXPECT_EQ(HeldCount(*held), held->size());
    EXPECT_TRUE(Assembled(map, *held, old, fresh) == fresh);
    EXPECT_LT(took, std::chrono::seconds(20)); // about 0.3 s here; sanitizers allowed for
}

} // namespace
