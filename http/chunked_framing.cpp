/*
 * Parses the framing around chunk data as a state machine fed one byte at a time, so input may be
 * split anywhere. Feed passes bytes to Take, which sends them on by state to the size-line or
 * trailer handling. At Data the caller must read DataSize() bytes itself and call DataRead before
 * feeding again. Done and Failed are final: Feed takes nothing more in either.
 */
#include "http/chunked_framing.h"

#include "encoding/hex.h"
#include "http/reply_head.h"

namespace {

// A chunk size beyond 15 hex digits cannot be a real body and would overflow.
constexpr std::size_t MaxChunkSizeDigits = 15;

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

} // namespace

// For "5", CR, LF, "hello" it takes 3 bytes and leaves the data untouched, with DataSize() at 5.
std::size_t ChunkedFraming::Feed(std::string_view input) {
    std::size_t used = 0;
    while (used < input.size() && Current != State::Data && Current != State::Done &&
           Current != State::Failed) {
        Take(input[used++]);
    }
    return used;
}

void ChunkedFraming::DataRead() {
    if (Current == State::Data) {
        Current = State::DataEnd;
    }
}

// Also clears the CR that was counted after the data. Digits is already 0, reset when the previous
// size line ended.
void ChunkedFraming::StartSizeLine() {
    LineBytes = 0;
    Size = 0;
    Current = State::SizeLeadingBlanks;
}

void ChunkedFraming::Fail(HttpErrorKind why) {
    Failure = why;
    Current = State::Failed;
}

void ChunkedFraming::CountLineByte() {
    // Allows one byte over the limit because a CR is counted before it is known to belong to the
    // line end. EndLine makes the exact check.
    if (++LineBytes > MaxHeadLineLength + 1) {
        Fail(HttpError::HeadLineTooLong);
    }
}

void ChunkedFraming::EndLine() {
    const bool afterReturn = Current == State::SizeReturn || Current == State::ExtensionReturn ||
                             Current == State::TrailerReturn || Current == State::TrailerEndReturn;
    // In these states the CR was the last byte counted, so subtracting it cannot go below 0.
    const std::size_t length = LineBytes - (afterReturn ? 1 : 0);
    LineBytes = 0;
    if (length > MaxHeadLineLength) {
        Fail(HttpError::HeadLineTooLong);
        return;
    }
    // Depends on the order of the enum: the trailer states must stay after all size, extension and
    // data states. The last chunk's size line is not counted, as Current is still a size state
    // then.
    if (Current >= State::TrailerLineStart) {
        // A bare LF counts as two as well. A field of 4 characters adds 6.
        TrailerBytes += length + 2;
        if (TrailerBytes > MaxHeadSize) {
            Fail(HttpError::HeadTooLarge);
        }
    }
}

void ChunkedFraming::Take(char c) {
    if (c != '\n') {
        CountLineByte();
        if (Current == State::Failed) {
            return;
        }
    }
    switch (Current) {
    case State::SizeLeadingBlanks:
    case State::SizeDigits:
    case State::SizeTrailingBlanks:
        TakeSizeByte(c);
        return;
    case State::Extension:
    case State::ExtensionReturn:
        if (c == '\n') {
            TakeLineEndAfterSize();
        } else {
            // A CR without an LF after it is just another skipped byte of the extension.
            Current = c == '\r' ? State::ExtensionReturn : State::Extension;
        }
        return;
    case State::SizeReturn:
        if (c == '\n') {
            TakeLineEndAfterSize();
        } else {
            Fail(HttpError::BadChunk); // a CR inside the size
        }
        return;
    case State::DataEnd:
        if (c == '\r') {
            Current = State::DataEndReturn;
        } else if (c == '\n') {
            StartSizeLine();
        } else {
            Fail(HttpError::BadChunk); // the data ran on past its size
        }
        return;
    case State::DataEndReturn:
        if (c == '\n') {
            StartSizeLine();
        } else {
            Fail(HttpError::BadChunk);
        }
        return;
    case State::TrailerLineStart:
    case State::TrailerLine:
    case State::TrailerReturn:
    case State::TrailerEndReturn:
        TakeTrailerByte(c);
        return;
    case State::Data:
    case State::Done:
    case State::Failed:
        return;
    }
}

void ChunkedFraming::TakeSizeByte(char c) {
    // A digit after trailing blanks falls through to the failure below, so "1 2" is not read as
    // 12.
    if (const int digit = HexDigitValue(c); digit >= 0 && Current != State::SizeTrailingBlanks) {
        // Leading zeros count too. For "1a" Size goes from 1 to 1 * 16 + 10 = 26.
        if (++Digits > MaxChunkSizeDigits) {
            Fail(HttpError::BadChunk);
            return;
        }
        Size = Size * 16 + static_cast<std::uint64_t>(digit);
        Current = State::SizeDigits;
    } else if (IsBlank(c)) {
        if (Current == State::SizeDigits) {
            Current = State::SizeTrailingBlanks;
        }
    } else if (c == ';') {
        Current = State::Extension;
    } else if (c == '\r') {
        Current = State::SizeReturn;
    } else if (c == '\n') {
        TakeLineEndAfterSize();
    } else {
        Fail(HttpError::BadChunk); // a sign, "0x", or any other byte
    }
}

void ChunkedFraming::TakeLineEndAfterSize() {
    // Must run before Current changes, since EndLine judges the CR by the state.
    EndLine();
    if (Current == State::Failed) {
        return;
    }
    // An empty line, or one with only an extension, has no digits. Without this check its Size of
    // 0 would pass for the last chunk and end the body.
    if (Digits == 0) {
        Fail(HttpError::BadChunk);
        return;
    }
    Current = Size == 0 ? State::TrailerLineStart : State::Data;
    Digits = 0;
}

void ChunkedFraming::TakeTrailerByte(char c) {
    if (c == '\n') {
        // Read before EndLine, which may set Current to Failed.
        const bool ends = Current == State::TrailerLineStart || Current == State::TrailerEndReturn;
        EndLine();
        if (Current != State::Failed) {
            Current = ends ? State::Done : State::TrailerLineStart;
        }
        return;
    }
    if (c == '\r') {
        // Only a CR at the very start of a line can begin the empty line. A second CR turns it
        // into an ordinary trailer line, so CR CR LF does not end the body.
        Current =
            Current == State::TrailerLineStart ? State::TrailerEndReturn : State::TrailerReturn;
        return;
    }
    Current = State::TrailerLine; // a field's byte, or one after a lone CR
}
