#pragma once

#include <random>
#include <string>

#include "platform/temporary_file_name.h"

// A fresh name for a temporary file of Corvane's (IsTemporaryFileName): a person sees whose it
// is, and a run's sweep of leftovers knows it.
[[nodiscard]] inline std::string TemporaryFileName() {
    thread_local std::random_device random;
    std::string name(TemporaryNamePrefix);
    for (std::size_t i = 0; i < TemporaryNameRandomLetters; ++i) {
        name += TemporaryNameLetters[random() % TemporaryNameLetters.size()];
    }
    return name.append(TemporaryNameSuffix);
}
