/*
 * Feeds hand-written HTTP reply heads to a ReplyHeadParser and checks the state it stops in, how
 * many bytes it took and which fields the finished ReplyHead reports. Feed may be called
 * repeatedly with successive pieces. It returns the count it consumed, so the caller can tell
 * where the head ends and the body begins. Size limits end parsing in states of their own, while
 * odd field values still reach Done and show up as -1, 0 or Unsupported.
 */
#include <gtest/gtest.h>

#include "http/reply_head.h"

namespace {

// One line ends in a bare LF and one value continues on an indented line, so the cut below also
// falls inside these less regular spots.
const std::string SampleHead = "HTTP/1.1 200 OK\r\n"
                               "Content-Length: 12\r\n"
                               "Set-Cookie: a=1\n"
                               "X-Folded: one\r\n"
                               "  two\r\n"
                               "Connection: Close\r\n"
                               "\r\n";

TEST(ReplyHeadParser, AcceptsInputCutAnywhere) {
    // The range includes both ends: cut 0 feeds nothing first, and cut == size completes the head
    // in the first call, so the second must consume 0 bytes.
    for (std::size_t cut = 0; cut <= SampleHead.size(); ++cut) {
        SCOPED_TRACE(cut);
        ReplyHeadParser parser;
        const std::string body = "rest";
        const std::string input = SampleHead + body;
        std::size_t used = parser.Feed(std::string_view(input).substr(0, cut));
        used += parser.Feed(std::string_view(input).substr(used));
        ASSERT_EQ(parser.CurrentState(), ReplyHeadParser::State::Done);
        EXPECT_EQ(used, SampleHead.size());
        const ReplyHead& head = parser.Head();
        EXPECT_EQ(head.Status, 200);
        EXPECT_EQ(head.ContentLength(), 12);
        EXPECT_EQ(head.Header("set-cookie"), "a=1");
        EXPECT_EQ(head.Header("X-Folded"), "one two");
        EXPECT_TRUE(head.WantsClose());
    }
}

TEST(ReplyHeadParser, LineLengthLimit) {
    // "X: " takes three characters, so this value makes a line of exactly MaxHeadLineLength, line
    // end not counted. The extra 'y' below goes one over.
    const std::string longest(MaxHeadLineLength - 3, 'x');
    ReplyHeadParser fits;
    fits.Feed("HTTP/1.1 200 OK\r\nX: " + longest.substr(0) + "\r\n\r\n");
    EXPECT_EQ(fits.CurrentState(), ReplyHeadParser::State::Done);

    ReplyHeadParser tooLong;
    tooLong.Feed("HTTP/1.1 200 OK\r\nX: " + longest + "y\r\n\r\n");
    EXPECT_EQ(tooLong.CurrentState(), ReplyHeadParser::State::LineTooLong);

    // Fed byte by byte, a line without an end is refused as soon as it is too long.
    ReplyHeadParser endless;
    endless.Feed("HTTP/1.1 200 OK\r\n");
    std::size_t fed = 0;
    // The 20000 bound ends the loop even if the parser never refuses the line.
    while (endless.CurrentState() == ReplyHeadParser::State::HeaderLines && fed < 20000) {
        endless.Feed("z");
        ++fed;
    }
    EXPECT_EQ(endless.CurrentState(), ReplyHeadParser::State::LineTooLong);
    // A full line plus its CR makes MaxHeadLineLength + 1 bytes still waiting for an LF; the next
    // byte, being no LF, settles it.
    EXPECT_EQ(fed, MaxHeadLineLength + 2);
}

TEST(ReplyHead, Fields) {
    struct Row {
        const char* Head;
        int Status;
        std::int64_t Length;
        bool Chunked;
    };
    // A Length of -1 covers both a missing and an unreadable Content-Length, which keeps them
    // apart from a real 0. A status that is no number gives 0, and an empty line before the status
    // line is skipped.
    const Row rows[] = {
        {"HTTP/1.1 404 Not Found\r\n\r\n", 404, -1, false},
        {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", 200, 0, false},
        {"HTTP/1.1 200 OK\r\nContent-Length: x\r\n\r\n", 200, -1, false},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding:  Chunked \r\n\r\n", 200, -1, true},
        // A blank continuation line adds nothing, so the length stays a number.
        {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n \r\n\r\n", 200, 5, false},
        {"HTTP/1.1 abc\r\n\r\n", 0, -1, false},
        {"\r\nHTTP/1.0 302 Found\r\n\r\n", 302, -1, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Head);
        ReplyHeadParser parser;
        parser.Feed(row.Head);
        ASSERT_EQ(parser.CurrentState(), ReplyHeadParser::State::Done);
        EXPECT_EQ(parser.Head().Status, row.Status);
        EXPECT_EQ(parser.Head().ContentLength(), row.Length);
        EXPECT_EQ(parser.Head().IsChunked(), row.Chunked);
    }
}

TEST(ReplyHead, OnlyChunkedIsUnderstoodAsATransferCoding) {
    struct Row {
        const char* Headers;
        TransferCoding Coding;
    };
    // The whole value must be "chunked", ignoring case. Finding the word inside a longer value is
    // not enough, and repeated headers count together, so gzip followed by chunked stays
    // Unsupported.
    const Row rows[] = {
        {"", TransferCoding::None},
        {"Transfer-Encoding: chunked\r\n", TransferCoding::Chunked},
        {"Transfer-Encoding: CHUNKED\r\n", TransferCoding::Chunked},
        {"Transfer-Encoding: gzip\r\n", TransferCoding::Unsupported},
        {"Transfer-Encoding: gzip, chunked\r\n", TransferCoding::Unsupported},
        {"Transfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n", TransferCoding::Unsupported},
        {"Transfer-Encoding: xchunkedx\r\n", TransferCoding::Unsupported},
        {"Transfer-Encoding: chunked;x=1\r\n", TransferCoding::Unsupported},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Headers);
        ReplyHeadParser parser;
        parser.Feed(std::string("HTTP/1.1 200 OK\r\n") + row.Headers + "\r\n");
        ASSERT_EQ(parser.CurrentState(), ReplyHeadParser::State::Done);
        EXPECT_EQ(parser.Head().Coding(), row.Coding);
    }
}

TEST(ReplyHead, ItsWholeSizeIsBounded) {
    ReplyHeadParser parser;
    parser.Feed("HTTP/1.1 200 OK\r\n");
    std::size_t fed = 0;
    while (parser.CurrentState() == ReplyHeadParser::State::HeaderLines && fed < 2 * MaxHeadSize) {
        // Each filler line is short, so the total size has to stop the loop, not the line limit.
        fed +=
            parser.Feed("X-Filler: aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\r\n");
    }
    EXPECT_EQ(parser.CurrentState(), ReplyHeadParser::State::TooLarge);
    EXPECT_LE(fed, MaxHeadSize);
}

} // namespace
