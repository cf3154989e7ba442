// What a resume may send back as If-Range: only a validator that is well formed and strong.
#include <gtest/gtest.h>

#include "http/validator.h"

namespace {

TEST(HttpDate, TheThreeFormsAndNothingElse) {
    const std::int64_t sunday = 784111777; // 1994-11-06 08:49:37 UTC
    struct Row {
        const char* Text;
        std::optional<std::int64_t> Seconds;
    };
    // The first three rows name the same second, with the two-digit year 94 read as 1994. The rest
    // holds the parser to the exact layout: a one-digit day, a trailing blank or a zone other than
    // GMT is refused. 29 February passes because 2024 is a leap year.
    const Row rows[] = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", sunday},
        {"Sunday, 06-Nov-94 08:49:37 GMT", sunday},
        {"Sun Nov  6 08:49:37 1994", sunday},
        {"Thu, 29 Feb 2024 00:00:00 GMT", 1709164800},
        {"Thu, 30 Feb 2024 00:00:00 GMT", std::nullopt}, // no such day
        {"Sun, 06 Nov 1994 24:00:00 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 08:49:37 UTC", std::nullopt},
        {"Sun, 6 Nov 1994 08:49:37 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 08:49:37 GMT ", std::nullopt},
        {"Sun, 06 Nov 1994 08:49:37 GMT\r", std::nullopt},
        {"Sun, 06 Xyz 1994 08:49:37 GMT", std::nullopt},
        {"", std::nullopt},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(ParseHttpDate(row.Text), row.Seconds) << row.Text;
    }
}

TEST(StrongValidator, AStrongETagElseADateWellBeforeTheReply) {
    const auto head = [](std::vector<std::pair<std::string, std::string>> headers) {
        ReplyHead reply;
        reply.Status = 200;
        reply.Headers = std::move(headers);
        return reply;
    };
    const std::string modified = "Tue, 01 Dec 2026 10:00:00 GMT";
    struct Row {
        const char* Name;
        ReplyHead Head;
        std::string Validator;
    };
    // An empty Validator means there is nothing fit to send. A Last-Modified counts only when the
    // reply's own Date is at least 60 s later: 10:01:00 against 10:00:00 passes, 10:00:59 does
    // not, and without a Date there is nothing to compare. A CR LF inside an ETag would start a
    // new header line once sent back. An unusable ETag does not end the search, so a good date can
    // still be chosen.
    const Row rows[] = {
        {"a strong ETag", head({{"ETag", "\"5f-a1\""}}), "\"5f-a1\""},
        {"an ETag with bytes above 127", head({{"ETag", "\"\xc3\xa9\""}}), "\"\xc3\xa9\""},
        {"a weak ETag", head({{"ETag", "W/\"5f\""}}), ""},
        {"an unquoted ETag", head({{"ETag", "5f"}}), ""},
        {"an ETag holding a CR", head({{"ETag", "\"5\r\nX: y\""}}), ""},
        {"an ETag holding a blank", head({{"ETag", "\"5 f\""}}), ""},
        {"a date a minute before the reply",
         head({{"Last-Modified", modified}, {"Date", "Tue, 01 Dec 2026 10:01:00 GMT"}}), modified},
        {"a date 59 s before the reply",
         head({{"Last-Modified", modified}, {"Date", "Tue, 01 Dec 2026 10:00:59 GMT"}}), ""},
        {"a date without the reply's", head({{"Last-Modified", modified}}), ""},
        {"a malformed date",
         head({{"Last-Modified", "yesterday"}, {"Date", "Tue, 01 Dec 2026 10:01:00 GMT"}}), ""},
        {"a bad ETag falls to a good date",
         head({{"ETag", "\"x"},
               {"Last-Modified", modified},
               {"Date", "Wed, 02 Dec 2026 10:00:00 GMT"}}),
         modified},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(StrongValidatorOf(row.Head), row.Validator) << row.Name;
    }
}

} // namespace
