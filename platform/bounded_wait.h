#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

// A wall-clock end that bounds a whole exchange, every wait of it included.
using WaitDeadline = std::chrono::steady_clock::time_point;

// A wait's bound: timeoutMs, or what is left before deadline when that is less (0 once it has
// passed).
[[nodiscard]] inline int WaitBound(int timeoutMs, std::optional<WaitDeadline> deadline) {
    if (!deadline) {
        return timeoutMs;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        *deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, timeoutMs));
}

// Runs work on a thread of its own and waits at most timeoutMs for its result, for a system
// call that takes no time limit (a name's resolution). A call still running then is abandoned:
// its thread runs on alone, owning all it uses, and hands its late result to discard. nullopt
// when the time ran out; without a thread to be had, work runs here, as it would have anyway.
template <class Result>
[[nodiscard]] std::optional<Result> CallWithin(int timeoutMs, std::function<Result()> work,
                                               std::function<void(Result&)> discard) {
    struct Shared {
        std::function<Result()> Work;
        std::function<void(Result&)> Discard;
        std::mutex Lock;
        std::condition_variable Done;
        std::optional<Result> Value;
        bool Abandoned = false;
    };
    const auto shared = std::make_shared<Shared>();
    shared->Work = std::move(work);
    shared->Discard = std::move(discard);
    try {
        std::thread([shared] {
            Result value = shared->Work();
            const std::lock_guard guard(shared->Lock);
            if (shared->Abandoned) {
                shared->Discard(value);
                return;
            }
            shared->Value = std::move(value);
            shared->Done.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        return shared->Work();
    }
    std::unique_lock guard(shared->Lock);
    if (!shared->Done.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                               [&shared] { return shared->Value.has_value(); })) {
        shared->Abandoned = true;
        return std::nullopt;
    }
    return std::move(shared->Value);
}
