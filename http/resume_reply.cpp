#include "http/resume_reply.h"

#include "http/byte_ranges.h"
#include "http/validator.h"

namespace {

// The reply names the version the resume asked for, as far as the caller needs it to.
bool SameVersion(const ReplyHead& head, const ResumePoint& from) {
    if (CarriesValidator(head, from.IfRange)) {
        return true;
    }
    // Signed, the hash decides: only a reply that names another version is refused.
    return from.Signed && !CarriesOtherValidator(head, from.IfRange);
}

} // namespace

ResumeVerdict JudgeResumeReply(const ReplyHead& head, const ResumePoint& from) {
    if (head.Status == 200) {
        return {ResumeReply::Whole};
    }
    const std::optional<ContentRange> range =
        head.Status == 206 ? ParseContentRange(head.Header("Content-Range").value_or(""))
                           : std::nullopt;
    if (!range || range->Span.First != from.Held || range->Span.Last + 1 != range->Complete ||
        (from.Complete && *from.Complete != range->Complete)) {
        return {};
    }
    const std::int64_t length = head.DeclaredLength();
    if ((length >= 0 && static_cast<std::uint64_t>(length) != range->Span.Size()) ||
        !SameVersion(head, from)) {
        return {};
    }
    return {ResumeReply::GoesOn, range->Span.Size(), range->Complete};
}

std::optional<std::uint64_t> CompleteLengthOf(const ReplyHead& head) {
    if (head.Status == 206) {
        const std::optional<ContentRange> range =
            ParseContentRange(head.Header("Content-Range").value_or(""));
        return range ? std::optional<std::uint64_t>(range->Complete) : std::nullopt;
    }
    const std::int64_t length = head.DeclaredLength();
    return length >= 0 ? std::optional<std::uint64_t>(length) : std::nullopt;
}
