#pragma once

#include <cstdint>
#include <optional>
#include <string>

// How an entry's file came to be what it is after the run.
enum class EntryWay {
    Unchanged,  // it already held the release's bytes: nothing fetched
    Patch,      // a patch from the installed file
    BlockMap,   // the installed file's blocks and the ranges its map asked for
    Compressed, // NAME.zst
    Whole,      // NAME itself
    Resumed,    // NAME, going on from a start an earlier try or run kept
    Refused,    // not written: a name no run may write, or a file that may not be replaced
};

// One entry as the run left it.
struct FileOutcome {
    std::string Name; // as the log shows it
    EntryWay Way = EntryWay::Whole;
    std::optional<std::int64_t> Size; // its bytes, when known
    std::uint64_t Bytes = 0;          // what fetching it cost on the wire
};

[[nodiscard]] const char* to_string(EntryWay way);
