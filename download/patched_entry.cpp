#include "download/patched_entry.h"

#include <algorithm>
#include <deque>
#include <vector>

#include "blockmap/block_search.h"
#include "download/entry_path.h"
#include "platform/working_file.h"

namespace {

// One request asks for at most this many ranges and bytes, which it holds in memory.
constexpr std::size_t MaxRangesPerRequest = 64;
constexpr std::uint64_t MaxBytesPerRequest = 8u * 1024 * 1024;

// Holds a block map as it arrives, no longer than its head declares.
class ControlFileSink final : public BodySink {
public:
    ControlFileSink(std::string& text, std::optional<std::uint64_t> signedSize)
        : Text(text), Limit(static_cast<std::size_t>(std::min<std::uint64_t>(
                          signedSize.value_or(MaxControlFileBytes), MaxControlFileBytes))) {}
    bool Take(std::string_view piece) override {
        if (piece.size() > Limit - Text.size()) {
            return false;
        }
        Text.append(piece);
        if (!Declared && HeadEnded()) {
            Declared = DeclaredControlFileBytes(Text);
            if (!Declared) {
                return false;
            }
        }
        return Declared ? Text.size() <= *Declared : Text.size() <= MaxControlHeadBytes;
    }

private:
    [[nodiscard]] bool HeadEnded() const {
        return (!Text.empty() && Text.front() == '\n') || Text.find("\n\n") != std::string::npos;
    }
    std::string& Text;
    std::size_t Limit;
    std::optional<std::size_t> Declared;
};

// request (which starts from nothing each time), asked again after a passing failure; never once
// wrote is set (what it took is already in the entry's body).
HttpResult Retried(const PatchSource& source, const std::string& url,
                   const std::function<HttpResult()>& request, const bool* wrote = nullptr) {
    return WithRetries(source.Retries, request, [&](int retry, const HttpResult&) {
        if (wrote != nullptr && *wrote) {
            return false;
        }
        if (source.OnRetry) {
            source.OnRetry(url, retry);
        }
        return true;
    });
}

std::optional<ControlFile> FetchControlFile(const PatchSource& source) {
    std::string text;
    const auto request = [&] {
        text.clear();
        ControlFileSink sink(text, source.ControlSize);
        return source.Http.GetURL(source.ControlUrl, sink);
    };
    if (!Retried(source, source.ControlUrl, request).Ok()) {
        return std::nullopt;
    }
    const std::unique_ptr<Sha256> hash = Sha256::Start();
    if (!hash) {
        return std::nullopt;
    }
    hash->Add(text);
    if (hash->Finish() != source.ControlLine) {
        return std::nullopt;
    }
    return ParseControlFile(text);
}

// A stretch of the new file: copied from the old file at From, or fetched when From is NotHeld.
struct Segment {
    std::uint64_t At = 0;
    std::uint64_t Size = 0;
    std::int64_t From = NotHeld;
};

// The new file in order, adjacent blocks of the same kind (and copies from adjacent old bytes)
// joined, fetched stretches cut to what one request may carry.
std::vector<Segment> SegmentsOf(const ControlFile& map, const std::vector<std::int64_t>& held) {
    std::vector<Segment> segments;
    for (std::uint64_t block = 0; block < held.size(); ++block) {
        const std::uint64_t at = block * map.BlockSize;
        const Segment next{at, std::min<std::uint64_t>(map.BlockSize, map.Length - at),
                           held[block]};
        if (!segments.empty()) {
            Segment& last = segments.back();
            const bool joins =
                next.From == NotHeld
                    ? last.From == NotHeld && last.Size + next.Size <= MaxBytesPerRequest
                    : last.From != NotHeld && static_cast<std::uint64_t>(last.From) + last.Size ==
                                                  static_cast<std::uint64_t>(next.From);
            if (joins) {
                last.Size += next.Size;
                continue;
            }
        }
        segments.push_back(next);
    }
    return segments;
}

class Assembly final : public RangeStream {
public:
    Assembly(const PatchSource& source, const ControlFile& map, InstalledFile& old,
             EntryFileSink& body, const std::vector<Segment>& segments)
        : Source(source), Map(map), Old(old), Body(body), Segments(segments) {
        for (std::size_t i = 0; i < segments.size(); ++i) {
            if (segments[i].From == NotHeld) {
                AfterLastFetched = i + 1;
            }
        }
    }

    bool Build() {
        while (Next < Segments.size()) {
            const Segment& segment = Segments[Next];
            if (segment.From != NotHeld) {
                if (!Copy(segment)) {
                    return false;
                }
                ++Next;
                continue;
            }
            if (Fetched.empty()) {
                if (!FetchFrom(Next)) {
                    return false;
                }
                if (CameWhole) {
                    return true; // the server sent the whole file instead: the body holds it
                }
                if (Streamed) {
                    continue; // the part ran on: the body holds the file up to Next
                }
            }
            if (!Body.Take(Fetched.front())) {
                return false;
            }
            Fetched.pop_front();
            ++Next;
        }
        return true;
    }

    // One part that runs on past the asked ranges (to the file's end, as some object stores
    // send it) is read on to the last byte to fetch: from the segment at Next, in file order,
    // copied stretches from the old file and fetched ones from the part. Nothing is held, and
    // no byte is asked twice.
    bool TakeAt(std::uint64_t offset, std::string_view bytes) override {
        Streamed = true;
        while (!bytes.empty() && Next < AfterLastFetched) {
            const Segment& segment = Segments[Next];
            const std::uint64_t end = segment.At + segment.Size;
            const auto size =
                static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), end - offset));
            const bool written = segment.From == NotHeld ? Body.Take(bytes.substr(0, size))
                                                         : offset != segment.At || Copy(segment);
            if (!written) {
                StreamFailed = true;
                return false;
            }
            offset += size;
            bytes.remove_prefix(size);
            PartOfNext = offset - segment.At;
            if (offset == end) {
                ++Next;
                PartOfNext = 0;
            }
        }
        return Next < AfterLastFetched;
    }

private:
    // The old file's bytes; past its end (the zeros the map was made with) zeros.
    bool Copy(const Segment& segment) {
        std::string bytes(static_cast<std::size_t>(std::min<std::uint64_t>(segment.Size, 1 << 20)),
                          '\0');
        for (std::uint64_t done = 0; done < segment.Size;) {
            const auto size = static_cast<std::size_t>(
                std::min<std::uint64_t>(bytes.size(), segment.Size - done));
            const std::uint64_t from = static_cast<std::uint64_t>(segment.From) + done;
            std::size_t got = 0;
            while (got < size) {
                const std::int64_t read = Old.ReadAt(from + got, bytes.data() + got, size - got);
                if (read < 0) {
                    return false;
                }
                if (read == 0) {
                    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(got),
                              bytes.begin() + static_cast<std::ptrdiff_t>(size), '\0');
                    break;
                }
                got += static_cast<std::size_t>(read);
            }
            if (!Body.Take(std::string_view(bytes.data(), size))) {
                return false;
            }
            done += size;
        }
        return true;
    }
    // The fetched segments from first on, as many as one request may carry (one, once the
    // server showed it serves no more).
    bool FetchFrom(std::size_t first) {
        const std::vector<Segment>& segments = Segments;
        Streamed = false;
        std::vector<ByteRange> ranges;
        std::uint64_t bytes = 0;
        const std::size_t most = OneRangeEach ? 1 : MaxRangesPerRequest;
        for (std::size_t i = first; i < segments.size() && ranges.size() < most; ++i) {
            const Segment& segment = segments[i];
            if (segment.From != NotHeld) {
                continue;
            }
            if (!ranges.empty() && bytes + segment.Size > MaxBytesPerRequest) {
                break;
            }
            ranges.push_back({segment.At, segment.At + segment.Size - 1});
            bytes += segment.Size;
        }
        std::vector<std::string> pieces;
        const auto request = [&] {
            pieces.clear();
            return Source.Http.GetRanges(Source.EntryUrl, ranges, Map.Length, pieces, &Body, this);
        };
        HttpResult reply = Retried(Source, Source.EntryUrl, request, &Streamed);
        if (!reply.Ok() && reply.Status == 416 && ranges.size() > 1) {
            // Several ranges refused, one at a time served.
            OneRangeEach = true;
            ranges.resize(1);
            reply = Retried(Source, Source.EntryUrl, request, &Streamed);
        }
        // A stream cut within a stretch leaves the body holding part of it.
        if (!reply.Ok() || StreamFailed || PartOfNext != 0) {
            return false;
        }
        if (reply.Status == 200) {
            CameWhole = true;
            return true;
        }
        // Fewer than asked (the first range only, say), or one part that ran on and was dropped
        // (its rest, already on its way, is paid for each time): the rest go one per request.
        OneRangeEach = OneRangeEach || pieces.size() < ranges.size() || reply.PartLeftUnread;
        Fetched.assign(std::make_move_iterator(pieces.begin()),
                       std::make_move_iterator(pieces.end()));
        return true;
    }

    const PatchSource& Source;
    const ControlFile& Map;
    InstalledFile& Old;
    EntryFileSink& Body;
    const std::vector<Segment>& Segments;
    std::size_t AfterLastFetched = 0;
    std::size_t Next = 0;         // the first segment the body does not hold yet
    std::uint64_t PartOfNext = 0; // of which a stream wrote this much
    std::deque<std::string> Fetched;
    bool OneRangeEach = false;
    bool CameWhole = false;
    bool Streamed = false; // the last request's part ran on into the body
    bool StreamFailed = false;
};

// What the fetched segments cost on the wire: their bytes, and a part head for each (a range
// in a multipart reply carries its boundary, type and span).
std::uint64_t FetchCost(const std::vector<Segment>& segments) {
    constexpr std::uint64_t PartHeadBytes = 96;
    std::uint64_t cost = 0;
    for (const Segment& segment : segments) {
        if (segment.From == NotHeld) {
            cost += segment.Size + PartHeadBytes;
        }
    }
    return cost;
}

bool HoldsAny(const std::vector<std::int64_t>& held) {
    return std::any_of(held.begin(), held.end(),
                       [](std::int64_t offset) { return offset != NotHeld; });
}

} // namespace

Patched PatchEntry(const EntryPath& entry, const PatchSource& source) {
    if (entry.Name().empty() || entry.LeavesWorkingDirectory()) {
        return {};
    }
    const std::unique_ptr<InstalledFile> old = InstalledFile::Open(entry.OnDisk());
    const std::unique_ptr<Md4> md4 = Md4::Start();
    const bool mapCostsMore =
        source.OtherWayCosts && source.ControlSize && *source.ControlSize >= *source.OtherWayCosts;
    if (!old || !md4 || mapCostsMore) {
        return {};
    }
    const std::optional<ControlFile> map = FetchControlFile(source);
    if (!map || (source.EntrySize && *source.EntrySize != map->Length)) {
        return {};
    }
    Patched patched{nullptr, map->Length};
    const ReadOldFile read = [&old](std::uint64_t offset, char* buffer, std::size_t size) {
        return old->ReadAt(offset, buffer, size);
    };
    const std::optional<std::vector<std::int64_t>> held = FindHeldBlocks(*map, read, *md4);
    if (!held || !HoldsAny(*held)) {
        return patched; // the whole file costs no more
    }
    const std::vector<Segment> segments = SegmentsOf(*map, *held);
    if (source.OtherWayCosts && FetchCost(segments) >= *source.OtherWayCosts) {
        return patched; // the map's bytes are spent; the ranges would cost more than the rest
    }
    auto body = std::make_unique<EntryFileSink>(entry, true);
    body->LimitTo(map->Length); // a whole file sent instead is no longer than the one mapped
    if (!Assembly(source, *map, *old, *body, segments).Build() || body->WriteFailed() ||
        body->Digest() != source.EntryLine) {
        return patched;
    }
    patched.Body = std::move(body);
    return patched;
}
