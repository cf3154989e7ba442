#include <gtest/gtest.h>

#include "http/byte_ranges.h"
#include "http/http_client.h"
#include "tools/script_server.h"

namespace {

// Offsets 0-9 hold the digits and 10-35 the letters, so offset 10 is 'a' and offset 35 is 'z'. The
// length 36 is also written out in Part and in the Content-Range texts below, so both have to
// change together.
const std::string File = "0123456789abcdefghijklmnopqrstuvwxyz"; // 36 bytes

// Builds one part of a multipart body: delimiter line, headers, blank line, data, line end. Both
// offsets are inclusive, hence the + 1: Part("b", 2, 5) carries 5 - 2 + 1 = 4 bytes, "2345". Text
// given as headers must bring its own line end, since Content-Range follows it directly. The
// closing delimiter is left to the caller.
std::string Part(const std::string& boundary, std::uint64_t first, std::uint64_t last,
                 const std::string& headers = "Content-Type: application/octet-stream\r\n") {
    return "--" + boundary + "\r\n" + headers + "Content-Range: bytes " + std::to_string(first) +
           "-" + std::to_string(last) + "/36\r\n\r\n" +
           File.substr(static_cast<std::size_t>(first),
                       static_cast<std::size_t>(last - first + 1)) +
           "\r\n";
}

TEST(ContentRange, OnlyTheExactFormIsTaken) {
    const auto range = ParseContentRange("bytes 2-5/36");
    ASSERT_TRUE(range);
    EXPECT_EQ(range->Span.First, 2u);
    EXPECT_EQ(range->Span.Last, 5u);
    EXPECT_EQ(range->Complete, 36u);
    // 5-2 runs backwards, 2-36 names an offset past the last one (35), and twenty nines are more
    // than 64 bits can hold. The blank before "2" and the one after "36" show that stray blanks
    // are refused rather than trimmed.
    for (const char* bad : {"bytes 5-2/36", "bytes 2-36/36", "bytes 2-5/*", "bytes */36",
                            "bytes 2-5", "bytes -2-5/36", "bytes 2-5/36 ", "items 2-5/36",
                            "bytes 2-5/99999999999999999999", "bytes  2-5/36", ""}) {
        EXPECT_FALSE(ParseContentRange(bad)) << bad;
    }
    EXPECT_EQ(RangeHeaderValue({{0, 9}, {20, 35}}), "bytes=0-9,20-35");
}

TEST(RangeReply, OnePartOrManyAsServersSendThem) {
    const std::vector<ByteRange> asked = {{2, 5}, {10, 12}};
    const std::vector<std::string> expected = {"2345", "abc"};
    const std::string type = "multipart/byteranges; boundary=";
    // nginx starts with a line end; Go (caddy) puts Content-Range first; a server may join
    // ranges into one part.
    const std::string nginx =
        "\r\n" + Part("00000000001", 2, 5) + Part("00000000001", 10, 12) + "--00000000001--\r\n";
    // The empty headers argument makes Content-Range the part's first line, so a part without a
    // Content-Type has to be taken too.
    const std::string caddy = Part("b", 2, 5, "") + Part("b", 10, 12, "") + "--b--\r\n";
    EXPECT_EQ(BytesOfRangeReply(asked, 36, type + "00000000001", std::nullopt, nginx), expected);
    // The quotes belong to the header's syntax and not to the boundary: the delimiters in the body
    // are plain --b.
    EXPECT_EQ(BytesOfRangeReply(asked, 36, type + "\"b\"", std::nullopt, caddy), expected);
    // Without a multipart type the reply's own Content-Range places the body. Its 16 bytes cover
    // offsets 0-15, so both 2-5 and 10-12 are cut from them.
    EXPECT_EQ(BytesOfRangeReply(asked, 36, std::nullopt, "bytes 0-15/36", File.substr(0, 16)),
              expected);
    EXPECT_EQ(BytesOfRangeReply({{0, 35}}, 36, std::nullopt, "bytes 0-35/36", File),
              std::vector<std::string>{File});
}

// A refusal covers the whole reply: where a range is missing, 2-5 has arrived intact and still
// nothing is handed back.
TEST(RangeReply, AnythingElseIsRefused) {
    const std::vector<ByteRange> asked = {{2, 5}, {10, 12}};
    const std::string type = "multipart/byteranges; boundary=b";
    // Has no closing delimiter. The rows that look for another fault append "--b--" so that the
    // missing end is not what refuses them.
    const std::string both = Part("b", 2, 5) + Part("b", 10, 12);
    // The short body holds 15 bytes where 0-15 promises 16, and the cut part holds "ab" where
    // 10-12 promises three bytes.
    const struct {
        const char* Name;
        std::optional<std::string> Type;
        std::optional<std::string> Range;
        std::string Body;
    } rows[] = {
        {"a range missing", type, std::nullopt, Part("b", 2, 5) + "--b--\r\n"},
        {"no closing delimiter", type, std::nullopt, both},
        {"another boundary", "multipart/byteranges; boundary=c", std::nullopt, both + "--b--"},
        {"no boundary", "multipart/byteranges", std::nullopt, both + "--b--"},
        {"not multipart", "application/octet-stream", std::nullopt, both + "--b--"},
        {"another file length", std::nullopt, "bytes 0-15/37", File.substr(0, 16)},
        {"a body shorter than its range", std::nullopt, "bytes 0-15/36", File.substr(0, 15)},
        {"a part cut short", type, std::nullopt,
         Part("b", 2, 5) + "--b\r\nContent-Range: bytes 10-12/36\r\n\r\nab"},
        {"two ranges in a part", type, std::nullopt,
         "--b\r\nContent-Range: bytes 2-5/36\r\nContent-Range: bytes 2-5/36\r\n\r\n2345\r\n" +
             Part("b", 10, 12) + "--b--"},
        {"a part without its range", type, std::nullopt,
         "--b\r\n\r\n2345\r\n" + Part("b", 10, 12) + "--b--"},
        {"nothing", std::nullopt, std::nullopt, ""},
    };
    for (const auto& row : rows) {
        EXPECT_FALSE(BytesOfRangeReply(asked, 36, row.Type, row.Range, row.Body)) << row.Name;
    }
}

// The exact request, and a server that answers the whole file: its body is left unread and
// the connection given up.
TEST(RangeRequest, ExactBytesAndAWholeFileRefused) {
    // Captured by reference, so the test can change the server's answer between two calls.
    bool whole = false;
    ScriptServer server([&](const RecordedRequest&) {
        if (whole) {
            return ScriptedReply::Of(HttpReply(200, File));
        }
        // Offset 2 and length 4 give the inclusive range 2-5.
        return ScriptedReply::Of(
            HttpReply(206, File.substr(2, 4), {"Content-Range: bytes 2-5/36"}));
    });
    THttpClient client;
    std::vector<std::string> pieces;
    const HttpResult served = client.GetRanges(server.Url("/upd/big.bin"), {{2, 5}}, 36, pieces);
    ASSERT_TRUE(served.Ok()) << to_string(served.Error);
    EXPECT_EQ(pieces, std::vector<std::string>{"2345"});
    whole = true;
    const HttpResult refused =
        client.GetRanges(server.Url("/upd/big.bin"), {{2, 5}, {10, 12}}, 36, pieces);
    // A 200 is a success for a plain request, but here the server has ignored the ranges. The
    // error says so, while Status still reports what the server sent.
    EXPECT_EQ(refused.Error, HttpError::RangeNotServed);
    EXPECT_EQ(refused.Status, 200);

    const auto requests = server.Requests();
    // One request for each call: the refusal is not followed by another try.
    ASSERT_EQ(requests.size(), 2u);
    const std::string host = "127.0.0.1:" + std::to_string(server.Port());
    EXPECT_EQ(requests[0].Raw, "GET /upd/big.bin HTTP/1.1\r\nHost: " + host +
                                   "\r\nAccept: text/html, */*\r\nAccept-Encoding: identity\r\n"
                                   "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"
                                   "Range: bytes=2-5\r\n\r\n");
    EXPECT_NE(requests[1].Raw.find("\r\nRange: bytes=2-5,10-12\r\n"), std::string::npos);
    // The next plain request carries no Range.
    EXPECT_TRUE(client.GetURL(server.Url("/upd/list.txt")).Ok());
    EXPECT_EQ(server.Requests().back().Raw.find("Range:"), std::string::npos);
}

// A single part, as servers send it for several ranges: it may start early and run on to the
// file's end. What lies before the first asked range, and between the asked ranges, is dropped
// as it arrives, never held.
TEST(RangeRequest, OnePartKeepsOnlyFromTheFirstAskedByte) {
    // The large rows are arithmetic only; PlanOnePart gets numbers and no body, so 256 MiB costs
    // nothing here. In the row with ranges far apart the part covers both, yet Held is 1: holding
    // the second would mean keeping the 100 MiB between them.
    constexpr std::uint64_t MiB = 1024 * 1024;
    // One call of PlanOnePart with its answer: the asked ranges, the file's length, the part's
    // Content-Range and the part's size in bytes. An empty Expected means that the part is
    // refused.
    struct Plan {
        const char* Name;
        std::vector<ByteRange> Asked;
        std::uint64_t Complete;
        ContentRange Part;
        std::int64_t Length;
        std::optional<OnePartPlan> Expected;
    };
    // OnePartPlan reads as ranges held, bytes skipped, bytes kept. For 10-12 and 20-22 in a part
    // 0-35, both are held, 10 bytes are skipped and 22 - 10 + 1 = 13 are kept, the gap included.
    // In a part 5-15 only 10-12 fits: skip 10 - 5 = 5, keep 3.
    const std::vector<Plan> plans = {
        {"exactly the range", {{10, 12}}, 36, {{10, 12}, 36}, 3, OnePartPlan{1, 0, 3}},
        {"the whole file for two ranges",
         {{10, 12}, {20, 22}},
         36,
         {{0, 35}, 36},
         36,
         OnePartPlan{2, 10, 13}},
        {"only the first range held",
         {{10, 12}, {20, 22}},
         36,
         {{5, 15}, 36},
         11,
         OnePartPlan{1, 5, 3}},
        {"256 MiB from the start for the last 10 bytes",
         {{256 * MiB - 10, 256 * MiB - 1}},
         256 * MiB,
         {{0, 256 * MiB - 1}, 256 * MiB},
         256 * MiB,
         OnePartPlan{1, 256 * MiB - 10, 10}},
        {"ranges far apart: the far one is left for the next request",
         {{0, 9}, {100 * MiB, 100 * MiB + 9}},
         200 * MiB,
         {{0, 200 * MiB - 1}, 200 * MiB},
         200 * MiB,
         OnePartPlan{1, 0, 10}},
        {"the first range not held", {{10, 12}, {20, 22}}, 36, {{11, 35}, 36}, 25, std::nullopt},
        {"a length that is not the span", {{10, 12}}, 36, {{10, 12}, 36}, 4, std::nullopt},
        {"a part of another file", {{10, 12}}, 36, {{10, 12}, 37}, 3, std::nullopt},
    };
    for (const Plan& plan : plans) {
        SCOPED_TRACE(plan.Name);
        const std::optional<OnePartPlan> got =
            PlanOnePart(plan.Asked, plan.Complete, plan.Part, plan.Length);
        // Stops the test on a mismatch, so Expected is known to hold a value when the block below
        // dereferences it.
        ASSERT_EQ(got.has_value(), plan.Expected.has_value());
        if (got) {
            EXPECT_EQ(got->Held, plan.Expected->Held);
            EXPECT_EQ(got->Skip, plan.Expected->Skip);
            EXPECT_EQ(got->Keep, plan.Expected->Keep);
        }
    }

    // Over the wire: a part from the start to the end, in takes of any size.
    ScriptServer server([](const RecordedRequest&) {
        return ScriptedReply::Of(HttpReply(206, File, {"Content-Range: bytes 0-35/36"}));
    });
    THttpClient client;
    std::vector<std::string> pieces;
    const HttpResult served =
        client.GetRanges(server.Url("/upd/big.bin"), {{10, 12}, {20, 22}, {34, 35}}, 36, pieces);
    ASSERT_TRUE(served.Ok()) << to_string(served.Error);
    // Offset 20 is ten letters after 'a', so 20-22 is "klm"; 34-35 are the last two letters. The
    // extra parentheses keep the commas in the braces from splitting the macro's arguments.
    EXPECT_EQ(pieces, (std::vector<std::string>{"abc", "klm", "yz"}));
}

} // namespace
