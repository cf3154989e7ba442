/*
 * Checks how a byte count and a total length become a whole percentage.
 */
#include <gtest/gtest.h>

#include "http/transfer_progress.h"

namespace {

TEST(TransferProgress, Position) {
    struct Row {
        std::int64_t Count;
        std::int64_t Length;
        int Position;
    };
    // Exact halves round to the even number: 1/200 is 0.5 and gives 0, 3/200 gives 2, and so does
    // 5/200. An unknown or zero length gives 0.
    const Row rows[] = {
        {1, 200, 0},
        {3, 200, 2},
        {5, 200, 2},
        {32768, 100000, 33},
        {65536, 100000, 66},
        {98304, 100000, 98},
        {100000, 100000, 100},
        {10, -1, 0},
        {10, 0, 0},
        {0, 10, 0},
        {1LL << 40, 1LL << 41, 50},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.Count << "/" << row.Length);
        EXPECT_EQ(ProgressPosition(row.Count, row.Length), row.Position);
    }
}

} // namespace
