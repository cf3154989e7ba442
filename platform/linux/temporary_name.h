#pragma once

#include <random>
#include <string>

// A fresh name for a temporary file of Corvane's, "corvane-XXXXXX.part": a person sees whose it
// is, and a run's sweep of leftovers knows it.
[[nodiscard]] inline std::string TemporaryFileName() {
    static constexpr char Letters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::random_device random;
    std::string name = "corvane-";
    for (int i = 0; i < 6; ++i) {
        name += Letters[random() % (sizeof Letters - 1)];
    }
    return name + ".part";
}
