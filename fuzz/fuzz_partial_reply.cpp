// A 206 as a server sends it: to a resume (is it the rest of the version held?) and as the one
// part for several ranges (only the asked bytes are kept, each piece from its place in the body).
// The first byte chooses what the resume held (signed, a known length, the validator sent), the
// next two how many bytes; then a reply head, then its body.
#include "fuzz/check.h"
#include <cstdint>
#include <string>
#include <vector>

#include "http/body_sink.h"
#include "http/byte_ranges.h"
#include "http/resume_reply.h"
#include "http/validator.h"

namespace {

// Takes the three choosing bytes off the front, so input then starts at the reply head; a shorter
// input is emptied and gives a default point.
ResumePoint PointFrom(std::string_view& input) {
    ResumePoint point;
    if (input.size() < 3) {
        input = {};
        return point;
    }
    const auto flags = static_cast<unsigned char>(input[0]);
    // High byte first: bytes 1 and 2 give 258, and Held stays within 0 to 65535.
    point.Held = static_cast<unsigned char>(input[1]) * 256u + static_cast<unsigned char>(input[2]);
    input.remove_prefix(3);
    point.Signed = (flags & 1) != 0;
    if ((flags & 2) != 0) {
        // Past Held by 100, so a known length always leaves something to fetch.
        point.Complete = point.Held + 100;
    }
    constexpr const char* Sent[] = {"", "\"v1\"", "Tue, 01 Dec 2026 10:00:00 GMT", "\"\""};
    // Bits 2 and 3 are the index: flags 12 picks the empty quoted tag, flags 0 sends no validator.
    point.IfRange = Sent[(flags >> 2) & 3];
    return point;
}

void CheckResume(const ReplyHead& head, const ResumePoint& from) {
    const ResumeVerdict verdict = JudgeResumeReply(head, from);
    FUZZ_CHECK(verdict.Kind != ResumeReply::Whole || head.Status == 200);
    if (verdict.Kind != ResumeReply::GoesOn) {
        return;
    }
    const std::optional<ContentRange> range =
        ParseContentRange(head.Header("Content-Range").value_or(""));
    FUZZ_CHECK(head.Status == 206 && range);
    // Last is inclusive: with 100 bytes held, "bytes 100-199/200" fits, and the span checked next
    // is 200 - 100 = 100.
    FUZZ_CHECK(range->Span.First == from.Held && range->Span.Last + 1 == range->Complete);
    FUZZ_CHECK(verdict.Span == range->Complete - from.Held && verdict.Complete == range->Complete);
    FUZZ_CHECK(!from.Complete || *from.Complete == range->Complete);
    // A chunked reply or a negative length leaves nothing to compare; the sign is tested before
    // the cast to unsigned.
    FUZZ_CHECK(head.IsChunked() || head.ContentLength() < 0 ||
               static_cast<std::uint64_t>(head.ContentLength()) == verdict.Span);
    // Without a signature, only the validator sent and found again in the reply ties the new bytes
    // to the held ones.
    FUZZ_CHECK(from.Signed || (!from.IfRange.empty() && CarriesValidator(head, from.IfRange)));
}

void CheckValidator(const ReplyHead& head) {
    const std::string validator = StrongValidatorOf(head);
    for (const char c : validator) {
        FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && c != 0x7f);
    }
    FUZZ_CHECK(validator.empty() || IsStrongEntityTag(validator) || ParseHttpDate(validator));
}

void CheckOnePart(const ReplyHead& head, std::string_view body) {
    const std::optional<ContentRange> part =
        ParseContentRange(head.Header("Content-Range").value_or(""));
    if (!part) {
        return;
    }
    // Both ends are inclusive, and the gaps and the distant last range let a part cover only the
    // first few.
    const std::vector<ByteRange> asked = {{3, 5}, {10, 20}, {40, 41}, {5000, 5001}};
    const std::optional<OnePartPlan> plan =
        PlanOnePart(asked, part->Complete, *part, head.ContentLength());
    if (!plan) {
        return;
    }
    FUZZ_CHECK(plan->Held >= 1 && plan->Held <= asked.size());
    FUZZ_CHECK(part->Span.First + plan->Skip == asked.front().First);
    // Keep spans the gaps too: for a part from 0 that holds two ranges, Skip is 3 and Keep is 20 +
    // 1 - 3 = 18.
    FUZZ_CHECK(asked.front().First + plan->Keep == asked[plan->Held - 1].Last + 1);
    std::vector<std::string> pieces;
    RangePickingSink picker(asked, plan->Held, part->Span.First, pieces);
    std::string_view rest = body;
    // Pieces of 1, 4, 7 and more bytes move the cuts across range edges; a refused piece ends the
    // loop.
    for (std::size_t take = 1; !rest.empty() && picker.Take(rest.substr(0, take)); take += 3) {
        rest.remove_prefix(std::min(take, rest.size()));
    }
    if (!picker.Full()) {
        // Only a short body may leave ranges unfilled: under 3 + 18 = 21 bytes in that example.
        FUZZ_CHECK(body.size() < plan->Skip + plan->Keep);
        return;
    }
    FUZZ_CHECK(pieces.size() == plan->Held);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const std::uint64_t at = asked[i].First - part->Span.First;
        FUZZ_CHECK(pieces[i] == body.substr(static_cast<std::size_t>(at),
                                            static_cast<std::size_t>(asked[i].Size())));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    const ResumePoint from = PointFrom(input);
    ReplyHeadParser parser;
    // The parser's count of bytes used is cut off, so what remains is the body for CheckOnePart.
    input.remove_prefix(parser.Feed(input));
    if (parser.CurrentState() != ReplyHeadParser::State::Done) {
        return 0;
    }
    CheckResume(parser.Head(), from);
    CheckValidator(parser.Head());
    CheckOnePart(parser.Head(), input);
    return 0;
}
