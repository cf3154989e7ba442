// The chunked framing takes its bytes however they are cut: every cut of a valid body gives the
// same body, and every cut of a damaged one the same failure.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "http/chunked_framing.h"
#include "http/reply_head.h"

namespace {

using State = ChunkedFraming::State;

// End and Error are read from the framing once the input is used up or decoding has stopped, so
// they describe the final state and not the first problem met on the way.
struct Decoded {
    std::string Body;
    State End = State::SizeLeadingBlanks;
    HttpErrorKind Error = HttpErrorKind::None;
    std::size_t Used = 0; // bytes of the input taken before the end
};

// Decodes input handed over in the given pieces, reading each chunk's data as a caller does.
Decoded Decode(const std::vector<std::string>& pieces) {
    ChunkedFraming framing;
    Decoded decoded;
    // Bytes of the current chunk still to come. It is declared outside the loop over the pieces
    // because a chunk may be spread over several of them; 0 in State::Data means that a new chunk
    // begins and its size has yet to be fetched.
    std::uint64_t dataLeft = 0;
    for (const std::string& piece : pieces) {
        std::string_view rest = piece;
        // Stops at Done or Failed even if bytes are left, and later pieces are then passed over,
        // so Used shows where the body ended.
        while (!rest.empty() && framing.Now() != State::Done && framing.Now() != State::Failed) {
            if (framing.Now() == State::Data) {
                if (dataLeft == 0) {
                    dataLeft = framing.DataSize();
                }
                // With 4 bytes due and 2 left in the piece, 2 are taken and dataLeft carries the
                // other 2 into the next piece.
                const std::size_t take = std::min<std::uint64_t>(dataLeft, rest.size());
                decoded.Body.append(rest.substr(0, take));
                rest.remove_prefix(take);
                decoded.Used += take;
                dataLeft -= take;
                if (dataLeft == 0) {
                    // Data goes past the framing without Feed, so it has to be told when the chunk
                    // is complete. Without this call the line end after the data would be read as
                    // more data.
                    framing.DataRead();
                }
                continue;
            }
            // Feed may take less than it is given, since it has to stop where a chunk's data
            // begins. Only the count it returns is removed; the loop relies on each call taking
            // bytes or changing the state.
            const std::size_t used = framing.Feed(rest);
            rest.remove_prefix(used);
            decoded.Used += used;
        }
    }
    decoded.End = framing.Now();
    decoded.Error = framing.Error().Kind;
    return decoded;
}

// The same input whole, one byte at a time, and cut in two at every byte.
std::vector<std::vector<std::string>> EveryCut(const std::string& input) {
    std::vector<std::vector<std::string>> cuts = {{input}};
    std::vector<std::string> bytes;
    for (const char c : input) {
        bytes.emplace_back(1, c);
    }
    cuts.push_back(bytes);
    // Starting at 1 and stopping before the end keeps both pieces non-empty. The 9-byte
    // "3\nabc\n0\n\n" gives 8 such cuts and 10 lists in all.
    for (std::size_t at = 1; at < input.size(); ++at) {
        cuts.push_back({input.substr(0, at), input.substr(at)});
    }
    return cuts;
}

TEST(ChunkedFraming, ValidBodiesGiveTheSameBodyHoweverTheyAreCut) {
    // Sizes are hexadecimal: E is 14, the length of " in\r\n\r\nchunks.", whose line ends are data
    // and not framing, and 00A is 10.
    const struct {
        const char* Name;
        std::string Input;
        std::string Body;
    } rows[] = {
        {"sizes with blanks, an extension and a trailer",
         "4\r\nWiki\r\n5;name=\"x;y\"\r\npedia\r\n  E \t\r\n in\r\n\r\nchunks.\r\n"
         "0\r\nX-Trailer: 1\r\n\r\n",
         "Wikipedia in\r\n\r\nchunks."},
        {"bare line feeds", "3\nabc\n0\n\n", "abc"},
        {"upper-case hex and leading zeros", "00A\r\n0123456789\r\n0000\r\n\r\n", "0123456789"},
        {"a lone CR in an extension and a trailer", "1;a\rb\r\nx\r\n0\r\nT: \r1\r\n\r\n", "x"},
        {"a trailer line that is a lone CR", "1\r\nx\r\n0\r\n\r\r\n\r\n", "x"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Name);
        for (const auto& pieces : EveryCut(row.Input)) {
            const Decoded decoded = Decode(pieces);
            // The printed size of the first piece tells which cut failed.
            ASSERT_EQ(decoded.End, State::Done) << pieces.front().size();
            EXPECT_EQ(decoded.Body, row.Body);
            EXPECT_EQ(decoded.Used, row.Input.size()); // nothing after the body is taken
        }
    }
}

TEST(ChunkedFraming, DamagedBodiesFailTheSameWayHoweverTheyAreCut) {
    // Builds the trailer from many lines of 10 + 1000 + 2 = 1012 bytes, so that the limit on the
    // whole is met and not the one on a single line. The spare 100 bytes more than cover the 9
    // that stand before the trailer.
    std::string longTrailer = "1\r\nx\r\n0\r\n";
    while (longTrailer.size() < MaxHeadSize + 100) {
        longTrailer += "X-Filler: " + std::string(1000, 'f') + "\r\n";
    }
    // General number parsers such as strtoul take a sign or a 0x prefix, which a chunk size must
    // not have. Sixteen digits are refused although 1000000000000000 in hex is 2^60 and would fit
    // into 64 bits.
    const struct {
        const char* Name;
        std::string Input;
        HttpErrorKind Error;
    } rows[] = {
        {"data that runs past its size", "3\r\nabcd\r\n0\r\n\r\n", HttpErrorKind::BadChunk},
        {"data not followed by its line end", "3\r\nabc0\r\n\r\n", HttpErrorKind::BadChunk},
        {"two CRs after the data", "3\r\nabc\r\r\n0\r\n\r\n", HttpErrorKind::BadChunk},
        {"a sign", "-0\r\n\r\n", HttpErrorKind::BadChunk},
        {"a 0x prefix", "0x3\r\nabc\r\n0\r\n\r\n", HttpErrorKind::BadChunk},
        {"blanks inside the size", "1 2\r\n", HttpErrorKind::BadChunk},
        {"a CR inside the size", "1\r2\r\n", HttpErrorKind::BadChunk},
        {"an empty size line", "\r\n3\r\nabc\r\n", HttpErrorKind::BadChunk},
        {"an extension without a size", " ;x\r\n", HttpErrorKind::BadChunk},
        {"sixteen hex digits", "1000000000000000\r\n", HttpErrorKind::BadChunk},
        {"an endless size line", "1;" + std::string(MaxHeadLineLength + 10, 'e'),
         HttpErrorKind::HeadLineTooLong},
        {"a trailer past the head limit", longTrailer, HttpErrorKind::HeadTooLarge},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Name);
        // Cutting at every byte copies the input once for each cut, so the cost grows with the
        // square of the length. Inputs over 1000 bytes are therefore decoded whole only.
        const std::vector<std::vector<std::string>> cuts =
            row.Input.size() > 1000 ? std::vector<std::vector<std::string>>{{row.Input}}
                                    : EveryCut(row.Input);
        for (const auto& pieces : cuts) {
            const Decoded decoded = Decode(pieces);
            ASSERT_EQ(decoded.End, State::Failed) << pieces.front().size();
            EXPECT_EQ(decoded.Error, row.Error);
        }
    }
}

// Runs from no input at all up to all but the last line feed. The framing cannot know that no more
// will come, so it stays between Done and Failed; telling a cut body from a slow one is left to
// its caller.
TEST(ChunkedFraming, ABodyCutShortIsNeverDone) {
    const std::string input = "4\r\nWiki\r\n0\r\nT: 1\r\n\r\n";
    for (std::size_t at = 0; at < input.size(); ++at) {
        const Decoded decoded = Decode({input.substr(0, at)});
        EXPECT_NE(decoded.End, State::Done) << at;
        EXPECT_NE(decoded.End, State::Failed) << at;
    }
}

} // namespace
