#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "http/reply_head.h"

// An HTTP-date in any of its three forms ("Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94
// 08:49:37 GMT", "Sun Nov  6 08:49:37 1994") as seconds since 1970; nullopt for anything else.
[[nodiscard]] std::optional<std::int64_t> ParseHttpDate(std::string_view text);

// A strong entity-tag exactly: a quoted run of bytes that are neither blanks, quotes nor
// control bytes.
[[nodiscard]] bool IsStrongEntityTag(std::string_view text);

// A Last-Modified is a strong validator only when the reply's Date is at least this much later:
// a file changed twice within the same second would otherwise keep its date.
inline constexpr std::int64_t StrongDateMarginSeconds = 60;

// What a success's body may be asked again with (If-Range): its strong ETag, else its
// Last-Modified when that is a strong validator; empty when it has neither. Nothing malformed
// is ever sent back, so no byte of it can change the next request's head.
[[nodiscard]] std::string StrongValidatorOf(const ReplyHead& head);

// True when head carries the very validator sent (an entity-tag as its ETag, a date as its
// Last-Modified).
[[nodiscard]] bool CarriesValidator(const ReplyHead& head, std::string_view sent);

// True when head carries a validator of sent's kind that differs from it.
[[nodiscard]] bool CarriesOtherValidator(const ReplyHead& head, std::string_view sent);
