#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "http/reply_head.h"

// Where a cut body goes on: the bytes already held, the validator its reply gave (sent as
// If-Range; empty sends none), and the whole body's length as that reply gave it.
struct ResumePoint {
    std::uint64_t Held = 0;
    std::string IfRange;
    std::optional<std::uint64_t> Complete;
    // The caller checks the whole body against its signed hash: a part whose reply names no
    // version may be taken, as may one asked without If-Range.
    bool Signed = false;
};

// What a success to a resume is.
enum class ResumeReply {
    Whole,   // a 200: the file as it is now, from its first byte
    GoesOn,  // a 206 of the same version, from the held byte to the end
    Refused, // anything else: its body is not the rest of the one held
};

struct ResumeVerdict {
    ResumeReply Kind = ResumeReply::Refused;
    std::uint64_t Span = 0;     // GoesOn: the bytes the part brings
    std::uint64_t Complete = 0; // GoesOn: the whole body's length
};

// A 206 goes on only when it starts at the held byte and runs to the end of a body of the same
// length, its own length is its span, and it names the version sent (unsigned, it must: a
// server that ignores If-Range would otherwise join two versions of a file).
[[nodiscard]] ResumeVerdict JudgeResumeReply(const ReplyHead& head, const ResumePoint& from);

// The whole body's length a success speaks for: a 200's Content-Length (not chunked), a 206's
// complete length; nullopt when it does not say.
[[nodiscard]] std::optional<std::uint64_t> CompleteLengthOf(const ReplyHead& head);
