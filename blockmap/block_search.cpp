#include "blockmap/block_search.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>
#include <tuple>
#include <utility>

#include "blockmap/rolling_sum.h"

namespace {

constexpr std::size_t ReadBytes = 1 << 20;

// The old file as a window that slides forward, with zeros past its end.
class OldWindow {
public:
    OldWindow(const ReadOldFile& read, std::size_t reach) : Read(read), Reach(reach) {}

    // Makes [offset, offset + Reach] readable; false when the file could not be read.
    bool Cover(std::uint64_t offset) {
        if (offset + Reach < End()) {
            return true;
        }
        if (offset < End()) {
            const auto keep = static_cast<std::size_t>(End() - offset);
            std::memmove(Bytes.data(), Bytes.data() + (offset - Base), keep);
            Bytes.resize(keep);
        } else {
            Bytes.clear(); // a block taken whole jumped past what was read
        }
        Base = offset;
        while (!Ended && Bytes.size() <= Reach + ReadBytes) {
            const std::size_t had = Bytes.size();
            Bytes.resize(had + ReadBytes);
            const std::int64_t got =
                Read(Base + had, reinterpret_cast<char*>(Bytes.data() + had), ReadBytes);
            if (got < 0) {
                return false;
            }
            Bytes.resize(had + static_cast<std::size_t>(got));
            Ended = got == 0;
            if (Ended) {
                Size = Base + Bytes.size();
            }
        }
        if (Ended) {
            Bytes.resize(std::max(Bytes.size(), Reach + 1), 0);
        }
        return true;
    }
    [[nodiscard]] const std::uint8_t* At(std::uint64_t offset) const {
        return Bytes.data() + (offset - Base);
    }
    // How far the window reaches before it must slide.
    [[nodiscard]] std::uint64_t End() const { return Base + Bytes.size(); }
    // The old file's length, once its end was reached.
    [[nodiscard]] std::optional<std::uint64_t> Length() const {
        return Ended ? std::optional(Size) : std::nullopt;
    }

private:
    const ReadOldFile& Read;
    std::size_t Reach;
    std::vector<std::uint8_t> Bytes;
    std::uint64_t Base = 0;
    std::uint64_t Size = 0;
    bool Ended = false;
};

std::uint32_t StoredWeak(std::string_view kept) {
    std::uint32_t value = 0;
    for (const char byte : kept) {
        value = value << 8 | static_cast<std::uint8_t>(byte);
    }
    return value;
}

// The first (up to) 8 kept bytes of a strong sum, as a number to sort and search by.
std::uint64_t StrongPrefix(std::string_view strong) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < std::min<std::size_t>(strong.size(), 8); ++i) {
        value = value << 8 | static_cast<std::uint8_t>(strong[i]);
    }
    return value;
}

// Each block's (or each pair's) kept rolling sums as one key, sorted by key and then by the
// strong sum, behind a bit filter that answers most offsets without a lookup. Blocks that are
// no longer wanted are retired as they are met, so a key whose blocks are all held costs one
// look however many blocks share it (a file of zeros, padding).
class BlockTable {
public:
    struct Entry {
        std::uint64_t Key;
        std::uint64_t Strong;
        std::uint64_t Block;
        bool operator<(const Entry& other) const {
            return std::tie(Key, Strong, Block) < std::tie(other.Key, other.Strong, other.Block);
        }
    };
    using Span = std::pair<std::size_t, std::size_t>; // [first, last) of Entries

    BlockTable(const ControlFile& map, int run, int strongBytes) {
        const std::uint64_t count = map.BlockCount();
        const std::uint64_t keyed = count - static_cast<std::uint64_t>(run - 1);
        StrongKept = std::min(strongBytes, 8);
        Entries.reserve(static_cast<std::size_t>(keyed));
        for (std::uint64_t block = 0; block < keyed; ++block) {
            std::uint64_t key = StoredWeak(map.WeakOf(block));
            if (run == 2) {
                key = key << 32 | StoredWeak(map.WeakOf(block + 1));
            }
            Entries.push_back({key, StrongPrefix(map.StrongOf(block)), block});
        }
        std::sort(Entries.begin(), Entries.end());
        NextLive.resize(Entries.size() + 1);
        for (std::size_t i = 0; i < NextLive.size(); ++i) {
            NextLive[i] = i;
        }
        while (FilterBits < 26 && (std::uint64_t{1} << FilterBits) < keyed * 8) {
            ++FilterBits;
        }
        Filter.assign(std::size_t{1} << (FilterBits - 6), 0);
        for (const Entry& entry : Entries) {
            const std::uint64_t bit = Slot(entry.Key);
            Filter[bit >> 6] |= std::uint64_t{1} << (bit & 63);
        }
    }
    [[nodiscard]] bool MayHold(std::uint64_t key) const {
        const std::uint64_t bit = Slot(key);
        return (Filter[bit >> 6] >> (bit & 63) & 1) != 0;
    }
    [[nodiscard]] Span OfKey(std::uint64_t key) const {
        const auto [first, last] =
            std::equal_range(Entries.begin(), Entries.end(), Entry{key, 0, 0},
                             [](const Entry& a, const Entry& b) { return a.Key < b.Key; });
        return {static_cast<std::size_t>(first - Entries.begin()),
                static_cast<std::size_t>(last - Entries.begin())};
    }
    // Within a key's span, the entries whose strong sum starts as strong (an MD4) does.
    [[nodiscard]] Span OfStrong(Span key, std::string_view strong) const {
        const std::uint64_t prefix =
            StrongPrefix(strong.substr(0, static_cast<std::size_t>(StrongKept)));
        const auto begin = Entries.begin() + static_cast<std::ptrdiff_t>(key.first);
        const auto end = Entries.begin() + static_cast<std::ptrdiff_t>(key.second);
        const auto [first, last] =
            std::equal_range(begin, end, Entry{0, prefix, 0},
                             [](const Entry& a, const Entry& b) { return a.Strong < b.Strong; });
        return {static_cast<std::size_t>(first - Entries.begin()),
                static_cast<std::size_t>(last - Entries.begin())};
    }
    // The first entry at or after index that is not retired.
    [[nodiscard]] std::size_t Live(std::size_t index) {
        while (NextLive[index] != index) {
            NextLive[index] = NextLive[NextLive[index]]; // halves the path for the next look
            index = NextLive[index];
        }
        return index;
    }
    void Retire(std::size_t index) { NextLive[index] = index + 1; }
    [[nodiscard]] std::uint64_t BlockAt(std::size_t index) const { return Entries[index].Block; }

private:
    [[nodiscard]] std::uint64_t Slot(std::uint64_t key) const {
        return (key * 0x9E3779B97F4A7C15ull) >> (64 - FilterBits);
    }
    std::vector<Entry> Entries;
    std::vector<std::size_t> NextLive;
    std::vector<std::uint64_t> Filter;
    int FilterBits = 10;
    int StrongKept = 8;
};

class Search {
public:
    Search(const ControlFile& map, const ReadOldFile& read, Md4& md4)
        : Map(map), Md(md4), Size(map.BlockSize),
          // A pair needs two blocks; a map of one block is matched alone.
          InARow(map.SeqMatches == 2 && map.BlockCount() > 1 ? 2 : 1),
          Mask(map.WeakBytes == 4 ? 0xffffffffu : (1u << (8 * map.WeakBytes)) - 1),
          Table(map, InARow, map.StrongBytes),
          Window(read, static_cast<std::size_t>(InARow) * map.BlockSize),
          Held(static_cast<std::size_t>(map.BlockCount()), NotHeld) {}

    std::optional<std::vector<std::int64_t>> Find() {
        std::uint64_t offset = 0;
        if (!Window.Cover(0)) {
            return std::nullopt;
        }
        StartSums(offset);
        while (!Window.Length() || offset < *Window.Length()) {
            if (const std::optional<std::uint64_t> next = Follow(offset)) {
                offset = *next;
                if (!Window.Cover(offset)) {
                    return std::nullopt;
                }
                StartSums(offset);
                continue;
            }
            if (offset + static_cast<std::uint64_t>(InARow) * Size >= Window.End() &&
                !Window.Cover(offset)) {
                return std::nullopt;
            }
            RollOn(offset);
            ++offset;
        }
        return std::move(Held);
    }

private:
    void StartSums(std::uint64_t offset) {
        First = RollingSum::Of(Window.At(offset), Size);
        if (InARow == 2) {
            Second = RollingSum::Of(Window.At(offset + Size), Size);
        }
    }
    void RollOn(std::uint64_t offset) {
        const std::uint8_t* bytes = Window.At(offset);
        First.Roll(bytes[0], bytes[Size], Size);
        if (InARow == 2) {
            Second.Roll(bytes[Size], bytes[2 * Size], Size);
        }
    }
    [[nodiscard]] Md4Digest StrongAt(std::uint64_t offset) {
        return Md.Of(std::string_view(reinterpret_cast<const char*>(Window.At(offset)), Size));
    }
    [[nodiscard]] bool SameStrong(const Md4Digest& digest, std::uint64_t block) const {
        return std::memcmp(digest.data(), Map.StrongOf(block).data(),
                           static_cast<std::size_t>(Map.StrongBytes)) == 0;
    }
    [[nodiscard]] bool StrongMatches(std::uint64_t offset, std::uint64_t block) {
        return SameStrong(StrongAt(offset), block);
    }
    [[nodiscard]] bool BlockMatches(std::uint64_t offset, std::uint64_t block, std::uint32_t weak) {
        return (weak & Mask) == StoredWeak(Map.WeakOf(block)) && StrongMatches(offset, block);
    }
    // A block (with its pair's second) some of which is still to be found.
    [[nodiscard]] bool Wanted(std::uint64_t block) const {
        return Held[block] == NotHeld || (InARow == 2 && Held[block + 1] == NotHeld);
    }
    void Take(std::uint64_t block, std::uint64_t offset) {
        if (Held[block] == NotHeld) {
            Held[block] = static_cast<std::int64_t>(offset);
        }
    }

    // Tries the block after the last one taken, then every block whose key the offset has;
    // the offset after the taken block, or nullopt to roll on by one byte.
    std::optional<std::uint64_t> Follow(std::uint64_t offset) {
        if (Expected && *Expected < Held.size() && BlockMatches(offset, *Expected, First.Value())) {
            Take(*Expected, offset);
            Expected = *Expected + 1;
            return offset + Size;
        }
        Expected.reset();
        std::uint64_t key = First.Value() & Mask;
        if (InARow == 2) {
            key = key << 32 | (Second.Value() & Mask);
        }
        if (!Table.MayHold(key) || key == AllHeldKey) {
            return std::nullopt;
        }
        const BlockTable::Span keyed = Table.OfKey(key);
        if (Table.Live(keyed.first) >= keyed.second) {
            AllHeldKey = key; // a run of one byte meets it at every offset: no lookup next time
            return std::nullopt;
        }
        const Md4Digest first = StrongAt(offset);
        const std::string_view strong(reinterpret_cast<const char*>(first.data()), first.size());
        const BlockTable::Span candidates = Table.OfStrong(keyed, strong);
        std::optional<Md4Digest> second; // the next block's, once a pair needs it
        for (std::size_t i = Table.Live(candidates.first); i < candidates.second;
             i = Table.Live(i + 1)) {
            const std::uint64_t block = Table.BlockAt(i);
            if (!Wanted(block)) {
                Table.Retire(i);
                continue;
            }
            if (!SameStrong(first, block)) {
                continue; // only the first bytes of its strong sum were alike
            }
            if (InARow == 2) {
                if (!second) {
                    second = StrongAt(offset + Size);
                }
                if (!SameStrong(*second, block + 1)) {
                    continue;
                }
            }
            Take(block, offset);
            if (InARow == 2) {
                Take(block + 1, offset + Size);
            }
            Table.Retire(i);
            if (!Expected) {
                Expected = block + static_cast<std::uint64_t>(InARow);
            }
        }
        if (!Expected) {
            return std::nullopt;
        }
        return offset + static_cast<std::uint64_t>(InARow) * Size;
    }

    const ControlFile& Map;
    Md4& Md;
    std::uint32_t Size;
    int InARow;
    std::uint32_t Mask;
    BlockTable Table;
    OldWindow Window;
    std::vector<std::int64_t> Held;
    RollingSum First;
    RollingSum Second;
    std::optional<std::uint64_t> Expected;
    std::optional<std::uint64_t> AllHeldKey; // the last key met whose blocks were all held
};

} // namespace

std::optional<std::vector<std::int64_t>> FindHeldBlocks(const ControlFile& map,
                                                        const ReadOldFile& read, Md4& md4) {
    if (map.BlockCount() == 0) {
        return std::vector<std::int64_t>();
    }
    return Search(map, read, md4).Find();
}
