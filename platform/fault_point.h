#pragma once

#include <atomic>

// Every change the program makes to the working directory passes a fault point right before it
// touches the disk, so that a test can end the process there, or have the step fail as the
// system would, and see that each point leaves the folder whole. The program sets no hook.
using FaultPointHook = bool (*)(); // false: the step fails

inline std::atomic<FaultPointHook> FaultPointHookNow{nullptr};

// True when the step may go on.
[[nodiscard]] inline bool PassFaultPoint() {
    const FaultPointHook hook = FaultPointHookNow.load(std::memory_order_relaxed);
    return hook == nullptr || hook();
}
