// A system call that takes no time limit (a name's resolution) is waited for only so long: a
// late one is abandoned, and what it returns later is handed to be freed, never lost or used.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "platform/bounded_wait.h"

namespace {

using namespace std::chrono_literals;

TEST(BoundedWait, ALateCallIsAbandonedAndItsResultDiscarded) {
    std::promise<void> gate;
    const std::shared_future<void> opened = gate.get_future().share();
    const auto discarded = std::make_shared<std::atomic<int>>(0);
    const auto started = std::chrono::steady_clock::now();
    const std::optional<int> late = CallWithin<int>(
        100,
        [opened] {
            opened.wait();
            return 7;
        },
        [discarded](int& value) { *discarded = value; });
    EXPECT_FALSE(late);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    gate.set_value();
    for (int i = 0; i < 500 && *discarded == 0; ++i) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(*discarded, 7);
}

TEST(BoundedWait, ACallInTimeGivesItsResult) {
    EXPECT_EQ(CallWithin<int>(
                  5000, [] { return 3; }, [](int&) { ADD_FAILURE() << "discarded"; }),
              3);
}

TEST(BoundedWait, AWaitIsShortenedToTheDeadline) {
    EXPECT_EQ(WaitBound(3000, std::nullopt), 3000);
    EXPECT_EQ(WaitBound(3000, std::chrono::steady_clock::now() - 1s), 0);
    const int near = WaitBound(3000, std::chrono::steady_clock::now() + 1s);
    EXPECT_GT(near, 0);
    EXPECT_LE(near, 1000);
    EXPECT_EQ(WaitBound(20, std::chrono::steady_clock::now() + 1s), 20);
}

} // namespace
