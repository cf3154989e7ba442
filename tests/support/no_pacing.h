#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "sequence/update_run.h"

// Options for a run in a test: no pauses, the language given, and the shell's "open"
// recorded in opened (when given) instead of carried out.
inline RunOptions NoPacing(std::vector<std::string>* opened = nullptr, bool korean = false) {
    using namespace std::chrono_literals;
    RunOptions options;
    options.StartPause = 0ms;
    options.ProgressPause = 0ms;
    options.WorkerPauses = {0ms, 0ms, 0ms, 0ms};
    options.ReadUseKorean = [korean] { return korean; };
    options.OpenFile = [opened](const std::string& entry) {
        if (opened != nullptr) {
            opened->push_back(entry);
        }
    };
    return options;
}
