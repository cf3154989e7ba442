#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "http/http_error.h"

// The framing of a chunked body, read byte by byte as it arrives, however the bytes are cut:
// each chunk's size line (hex size, blanks around it, an extension after ';' that is skipped),
// its data (which the caller reads, told how long it is), the line end after the data, and the
// trailer after the last chunk. A line ends at LF; a CR is taken only right before it.
class ChunkedFraming {
public:
    enum class State {
        SizeLeadingBlanks,  // a size line's start: blanks, then the first hex digit
        SizeDigits,         // the hex digits of the size
        SizeTrailingBlanks, // blanks after the digits, before ';' or the line end
        Extension,          // after ';': skipped up to the line end
        ExtensionReturn,    // a CR in the extension: the line end if LF follows
        SizeReturn,         // a CR after the size: LF must follow
        Data,               // the chunk's data: the caller reads DataSize() bytes
        DataEnd,            // right after the data: CR LF, or LF
        DataEndReturn,      // its CR: LF must follow
        TrailerLineStart,   // after the last chunk: an empty line ends the body
        TrailerLine,        // a trailer field, skipped
        TrailerReturn,      // a CR in a trailer line: the line end if LF follows
        TrailerEndReturn,   // the CR of the empty line: LF must follow
        Done,               // the body is complete
        Failed,             // Error() says why
    };

    // Takes framing bytes from input until the data of a chunk starts, the body ends or the
    // framing fails (or input runs out); returns how many it took. Takes nothing in Data.
    std::size_t Feed(std::string_view input);
    // The caller has read the current chunk's data: the line end after it comes next.
    void DataRead();

    [[nodiscard]] State Now() const { return Current; }
    [[nodiscard]] std::uint64_t DataSize() const { return Size; }
    [[nodiscard]] HttpError Error() const { return Failure; }

private:
    void Take(char c);
    void TakeSizeByte(char c);
    void TakeLineEndAfterSize();
    void TakeTrailerByte(char c);
    // Counts a byte of the current line; fails the framing once the line is too long.
    void CountLineByte();
    void EndLine(); // an LF: the line's length is checked
    void StartSizeLine();
    void Fail(HttpErrorKind why);

    State Current = State::SizeLeadingBlanks;
    std::uint64_t Size = 0;
    std::size_t Digits = 0;
    std::size_t LineBytes = 0;    // of the current line, its LF not counted
    std::size_t TrailerBytes = 0; // of the trailer, two counted for each line end
    HttpError Failure;
};
